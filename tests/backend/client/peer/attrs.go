package main

// The user-attribute and game-variable side of the backend: attributes per account (in the
// state file when there is one), the attribute messages, scripted reply data for any message
// type, and the commands that seed, print and push attributes.

import (
	"encoding/json"
	"sort"
	"strconv"
	"strings"
)

// The attributes of an account as a {"key", "val"} list in key order.
func attrList(attrs map[string]interface{}) []interface{} {
	keys := make([]string, 0, len(attrs))
	for k := range attrs {
		keys = append(keys, k)
	}
	sort.Strings(keys)
	list := []interface{}{}
	for _, k := range keys {
		list = append(list, map[string]interface{}{"key": k, "val": attrs[k]})
	}
	return list
}

func attrInt(v interface{}) int64 {
	switch n := v.(type) {
	case int8:
		return int64(n)
	case int16:
		return int64(n)
	case int32:
		return int64(n)
	case int64:
		return n
	case int:
		return int64(n)
	case uint8:
		return int64(n)
	case uint16:
		return int64(n)
	case uint32:
		return int64(n)
	case uint64:
		return int64(n)
	case float32:
		return int64(n)
	case float64:
		return int64(n)
	case string:
		i, _ := strconv.ParseInt(n, 10, 64)
		return i
	}
	return 0
}

// The attributes a new account starts with.
func (b *brain) newAttrs() map[string]interface{} {
	attrs := map[string]interface{}{}
	for k, v := range b.state.Defaults {
		attrs[k] = v
	}
	return attrs
}

// Answers the API messages; false leaves the message to the account brain. Runs under b.mu.
func (b *brain) apiAnswer(c *peerClient, t string, data, reply map[string]interface{}) bool {
	if d, ok := b.replies[t]; ok {
		reply["data"] = d
		return true
	}
	needUser := func() bool {
		if c.user == nil {
			reply["errorCode"] = "notAuthorized"
			reply["data"] = map[string]interface{}{}
			return false
		}
		return true
	}
	switch t {
	case "attr.getAll", "attr.getPrivate":
		if needUser() {
			reply["data"] = map[string]interface{}{"data": attrList(c.user.Attrs)}
		}
	case "attr.getPublic":
		a := b.named(data)
		if a == nil {
			a = c.user
		}
		if a == nil {
			reply["errorCode"] = "noSuchUser"
			reply["data"] = map[string]interface{}{}
			break
		}
		reply["data"] = map[string]interface{}{"data": attrList(a.Attrs)}
	case "attr.setMulti":
		items, ok := data["data"].([]interface{})
		if !ok {
			return false // the raw form: top-level keys
		}
		if !needUser() {
			break
		}
		stored := []interface{}{}
		for _, item := range items {
			m, _ := item.(map[string]interface{})
			if str(m, "action") != "set" {
				continue
			}
			c.user.Attrs[str(m, "key")] = m["val"]
			stored = append(stored, map[string]interface{}{"key": str(m, "key"), "val": m["val"]})
		}
		b.save()
		reply["data"] = map[string]interface{}{"data": stored}
	case "attr.set":
		if needUser() {
			c.user.Attrs[str(data, "key")] = data["val"]
			b.save()
			reply["data"] = map[string]interface{}{"key": str(data, "key"), "val": data["val"]}
		}
	case "attr.inc", "attr.dec":
		if needUser() {
			step := attrInt(data["val"])
			if t == "attr.dec" {
				step = -step
			}
			key := str(data, "key")
			n := attrInt(c.user.Attrs[key]) + step
			c.user.Attrs[key] = n
			b.save()
			reply["data"] = map[string]interface{}{"key": key, "val": n}
		}
	case "vars.getAll":
		reply["data"] = map[string]interface{}{"data": []interface{}{}}
	default:
		return false
	}
	return true
}

// The rest of a command line after its first n fields.
func rest(line string, n int) string {
	parts := strings.SplitN(strings.TrimSpace(line), " ", n+1)
	if len(parts) <= n {
		return ""
	}
	return parts[n]
}

func parseJSON(text string) (interface{}, bool) {
	var v interface{}
	if err := json.Unmarshal([]byte(text), &v); err != nil {
		say("ERROR json %v", err)
		return nil, false
	}
	return v, true
}

// The API commands; false leaves the line to the other commands.
//
//	attr set <user id | *> <key> <json>   seeds an attribute (* : every new account's default)
//	attrs <user id>                       prints ATTRS <json>
//	changed <user id> <json list>         stores the values and pushes "attr.changed" {"list"}
//	push <type> <json>                    pushes any type with this data
//	reply <type> <json>                   answers every <type> request with this data
func (srv *server) apiCommand(f []string, line string) bool {
	b := srv.brain
	switch {
	case f[0] == "attr" && len(f) >= 5 && f[1] == "set":
		v, ok := parseJSON(rest(line, 4))
		if ok {
			b.mu.Lock()
			if f[2] == "*" {
				if b.state.Defaults == nil {
					b.state.Defaults = map[string]interface{}{}
				}
				b.state.Defaults[f[3]] = v
			} else if id, _ := strconv.Atoi(f[2]); b.byID(id) != nil {
				b.byID(id).Attrs[f[3]] = v
			}
			b.save()
			b.mu.Unlock()
		}
		say("DONE attr")
	case f[0] == "attrs" && len(f) == 2:
		id, _ := strconv.Atoi(f[1])
		b.mu.Lock()
		attrs := map[string]interface{}{}
		if a := b.byID(id); a != nil {
			attrs = a.Attrs
		}
		text, _ := json.Marshal(attrs)
		b.mu.Unlock()
		say("ATTRS %s", text)
	case f[0] == "changed" && len(f) >= 3:
		id, _ := strconv.Atoi(f[1])
		v, ok := parseJSON(rest(line, 2))
		list, isList := v.([]interface{})
		if ok && isList {
			b.mu.Lock()
			if a := b.byID(id); a != nil {
				for _, item := range list {
					m, _ := item.(map[string]interface{})
					if m != nil {
						a.Attrs[str(m, "key")] = m["val"]
					}
				}
				b.save()
			}
			b.mu.Unlock()
			srv.pushToUser(id, "attr.changed", map[string]interface{}{"list": list})
		}
		say("DONE changed")
	case f[0] == "push" && len(f) >= 3:
		if v, ok := parseJSON(rest(line, 2)); ok {
			for _, s := range srv.all() {
				srv.reply(s, map[string]interface{}{"t": f[1], "errorCode": "ok", "id": 0, "data": v})
			}
		}
		say("DONE push")
	case f[0] == "reply" && len(f) >= 3:
		if v, ok := parseJSON(rest(line, 2)); ok {
			b.mu.Lock()
			if b.replies == nil {
				b.replies = map[string]interface{}{}
			}
			b.replies[f[1]] = v
			b.mu.Unlock()
		}
		say("DONE reply")
	default:
		return false
	}
	return true
}

// Pushes to every session logged in as the account.
func (srv *server) pushToUser(id int, t string, data interface{}) {
	for _, s := range srv.all() {
		srv.brain.mu.Lock()
		mine := s.client.user != nil && s.client.user.ID == id
		srv.brain.mu.Unlock()
		if mine {
			srv.reply(s, map[string]interface{}{"t": t, "errorCode": "ok", "id": 0, "data": data})
		}
	}
}
