package main

// The peer's message brain: how requests are answered by type, independent of the transport
// that carries them. Without -accounts every known type gets a fixed answer; with -accounts FILE
// the account messages work over accounts kept in that JSON file.

import (
	"crypto/rand"
	"encoding/hex"
	"encoding/json"
	"fmt"
	"os"
	"sync"
)

type account struct {
	ID       int                    `json:"id"`
	UID      string                 `json:"uid"`
	Password string                 `json:"password"`
	Name     string                 `json:"name"`
	Attrs    map[string]interface{} `json:"attrs"`
}

type identity struct {
	Provider string `json:"provider"`
	Login    string `json:"login"`
	Owner    int    `json:"owner"`
}

type accountState struct {
	NextID     int        `json:"nextId"`
	Accounts   []*account `json:"accounts"`
	Identities []identity `json:"identities"`
	// Attributes every new account starts with.
	Defaults map[string]interface{} `json:"defaults,omitempty"`
}

type brain struct {
	mu    sync.Mutex
	path  string // "" keeps no accounts: fixed answers
	state accountState
	// Scripted reply data by message type (this run only).
	replies map[string]interface{}
}

// The per-connection part the brain reads and writes.
type peerClient struct {
	user *account
}

func newBrain(path string) *brain {
	b := &brain{path: path, state: accountState{NextID: 2001}}
	if path == "" {
		return b
	}
	if data, err := os.ReadFile(path); err == nil && len(data) > 0 {
		if err := json.Unmarshal(data, &b.state); err != nil {
			fmt.Fprintln(os.Stderr, "accounts:", err)
		}
	}
	if b.state.NextID == 0 {
		b.state.NextID = 2001
	}
	return b
}

func (b *brain) save() {
	if b.path == "" {
		return
	}
	data, _ := json.MarshalIndent(b.state, "", "  ")
	// Written aside and renamed: a peer killed mid-write (the end-to-end tests do that) leaves the
	// previous accounts, never half a file.
	if os.WriteFile(b.path+".tmp", data, 0o600) == nil {
		os.Rename(b.path+".tmp", b.path)
	}
}

func str(m map[string]interface{}, key string) string {
	s, _ := m[key].(string)
	return s
}

func (b *brain) byUID(uid string) *account {
	for _, a := range b.state.Accounts {
		if a.UID == uid {
			return a
		}
	}
	return nil
}

func (b *brain) byID(id int) *account {
	for _, a := range b.state.Accounts {
		if a.ID == id {
			return a
		}
	}
	return nil
}

func (b *brain) owner(provider, login string) *account {
	for _, i := range b.state.Identities {
		if i.Provider == provider && i.Login == login {
			return b.byID(i.Owner)
		}
	}
	return nil
}

// The account a getter names: "userID", or "provider" with "login".
func (b *brain) named(data map[string]interface{}) *account {
	if id := toInt(data["userID"]); id > 0 {
		return b.byID(id)
	}
	return b.owner(str(data, "provider"), str(data, "login"))
}

func secret() string {
	raw := make([]byte, 12)
	rand.Read(raw)
	return hex.EncodeToString(raw)
}

func loginData(a *account) map[string]interface{} {
	return map[string]interface{}{"id": a.ID, "name": a.Name, "connectionID": fmt.Sprint(4000 + a.ID),
		"token": "peer-token"}
}

// The messages that answer one request, in sending order (a push may come before the reply).
// code is the scripted error code, or "" to let the brain decide.
func (b *brain) answer(c *peerClient, env map[string]interface{}, code string) []map[string]interface{} {
	t, _ := env["t"].(string)
	data, _ := env["data"].(map[string]interface{})
	if data == nil {
		data = map[string]interface{}{}
	}
	reply := map[string]interface{}{"t": t, "errorCode": "ok", "id": env["id"]}
	if code != "" {
		reply["errorCode"] = code
	}
	b.mu.Lock()
	defer b.mu.Unlock()
	if code == "" && b.path != "" && b.apiAnswer(c, t, data, reply) {
		return []map[string]interface{}{reply}
	}
	if b.path == "" || code != "" {
		reply["data"] = fixedData(t, env)
		if t == "test.silent" {
			return nil
		}
		return []map[string]interface{}{reply}
	}
	switch t {
	case "user.login":
		a := b.byUID(str(data, "login"))
		switch {
		case a == nil:
			reply["errorCode"] = "noSuchUser"
		case a.Password != str(data, "auth"):
			reply["errorCode"] = "loginDataWrong"
		default:
			c.user = a
			reply["data"] = loginData(a)
		}
	case "auth.registerAndLogin":
		a := &account{ID: b.state.NextID, Password: secret(), Attrs: b.newAttrs()}
		b.state.NextID++
		a.UID = fmt.Sprintf("peer-%d", a.ID)
		a.Name = fmt.Sprintf("player%d", a.ID)
		b.state.Accounts = append(b.state.Accounts, a)
		binded := []interface{}{}
		auths, _ := data["auths"].([]interface{})
		for _, item := range auths {
			m, _ := item.(map[string]interface{})
			provider, login := str(m, "provider"), str(m, "login")
			if provider == "" || login == "" || b.owner(provider, login) != nil {
				continue
			}
			b.state.Identities = append(b.state.Identities, identity{provider, login, a.ID})
			binded = append(binded, map[string]interface{}{"provider": provider})
		}
		b.save()
		c.user = a
		reply["data"] = map[string]interface{}{"id": a.ID, "uid": a.UID, "password": a.Password,
			"registrationDone": true, "authsBinded": binded}
		// The client core counts as logged in after a "user.login" message.
		push := map[string]interface{}{"t": "user.login", "errorCode": "ok", "id": 0, "data": loginData(a)}
		return []map[string]interface{}{push, reply}
	case "auth.exists":
		if a := b.owner(str(data, "provider"), str(data, "login")); a != nil {
			reply["data"] = map[string]interface{}{"isSame": c.user == a, "name": a.Name}
		} else {
			reply["errorCode"] = "noSuchAuth"
		}
	case "auth.bind":
		a := b.byUID(str(data, "loginInt"))
		if a == nil || a.Password != str(data, "authInt") {
			reply["errorCode"] = "loginDataWrong"
			break
		}
		if b.owner(str(data, "provider"), str(data, "login")) == nil {
			b.state.Identities = append(b.state.Identities, identity{str(data, "provider"), str(data, "login"), a.ID})
			b.save()
		}
	case "auth.reset":
		if a := b.owner(str(data, "provider"), str(data, "login")); a != nil {
			reply["data"] = map[string]interface{}{"uid": a.UID, "password": a.Password}
		} else {
			reply["errorCode"] = "noSuchAuth"
		}
	case "auth.restore":
		// A restore token names an account as "restore-" + its uid.
		token := str(data, "token")
		if len(token) > 8 && b.byUID(token[8:]) != nil {
			a := b.byUID(token[8:])
			reply["data"] = map[string]interface{}{"uid": a.UID, "password": a.Password}
		} else {
			reply["errorCode"] = "wrongToken"
		}
	case "attr.setMulti":
		if c.user == nil {
			reply["errorCode"] = "notAuthorized"
			break
		}
		for k, v := range data {
			if k != "ckey" && k != "debugID" {
				c.user.Attrs[k] = v
			}
		}
		b.save()
	case "attr.get", "auth.getAttr":
		a := b.named(data)
		if a == nil {
			reply["errorCode"] = "noSuchUser"
			reply["data"] = map[string]interface{}{}
			break
		}
		key := str(data, "key")
		d := map[string]interface{}{"key": key, "val": a.Attrs[key]}
		if t == "auth.getAttr" {
			d["name"] = a.Name
		}
		reply["data"] = d
	case "attr.getMulti":
		a := b.named(data)
		if a == nil {
			reply["errorCode"] = "noSuchUser"
			reply["data"] = map[string]interface{}{}
			break
		}
		list := []interface{}{}
		keys, _ := data["keys"].([]interface{})
		for _, k := range keys {
			key, _ := k.(string)
			list = append(list, map[string]interface{}{"key": key, "val": a.Attrs[key]})
		}
		reply["data"] = map[string]interface{}{"data": list}
	case "test.silent":
		return nil
	default:
		reply["data"] = fixedData(t, env)
	}
	return []map[string]interface{}{reply}
}

// The answers without accounts.
func fixedData(t string, env map[string]interface{}) interface{} {
	switch t {
	case "user.login":
		return map[string]interface{}{"id": 1001, "name": "tester", "connectionID": "4242",
			"token": "peer-token"}
	case "test.echo":
		return env["data"]
	case "test.big":
		return bigBlob()
	}
	return map[string]interface{}{}
}
