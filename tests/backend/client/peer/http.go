// The backend's HTTP side (net/http), on the same listeners as the WebSocket side and served
// by the same scripted brain: GET ".../test_connect.html" is the handshake; POST
// ".../api/v1/request/<type>" takes a JSON envelope and answers its reply; "server.batch"
// answers a "server.responses" list, which also carries the pushes waiting for this client.
// Any path prefix works ("/game/api/v1/request/...").
//
// Journal: "HTTP <method> <path> auth=<Authorization or ->" per request, "ERROR http overlap"
// when two requests are in flight at once, "ERROR http auth ..." when a request after the login
// lacks its bearer token.
//
// Log uploads: POST ".../api/v1/log/batch" with the bearer client key (-client-key) and a JSON
// portion; journal "LOG <status> auth=<ok|bad> type=<content type> <portion>" per portion; the
// answer is 200 unless "log status <s1> [s2 ...]" scripted the next ones (for example
// "log status 200 500": the second portion gets 500).
//
// Commands: "http handshake <status>", "http status <status>" or "http fail <status>" (the next POST), "http stall <ms>"
// (the next POST waits first), "http form list|object" (the "server.responses" form),
// "http token data|top|empty" (where the login answer carries its token), "http push <type>".
package main

import (
	"encoding/json"
	"fmt"
	"io"
	"net/http"
	"strings"
	"sync"
	"time"
	"flag"

	"github.com/vmihailenco/msgpack/v5"
)

var clientKey = flag.String("client-key", "", "backend: the bearer key the log endpoint expects")

var logStatuses = struct {
	sync.Mutex
	next []int
}{}

func logHandle(w http.ResponseWriter, r *http.Request) {
	body, _ := io.ReadAll(io.LimitReader(r.Body, 1<<24))
	authOK := *clientKey != "" && r.Header.Get("Authorization") == "Bearer "+*clientKey
	status := 200
	logStatuses.Lock()
	if len(logStatuses.next) > 0 {
		status = logStatuses.next[0]
		logStatuses.next = logStatuses.next[1:]
	}
	logStatuses.Unlock()
	var portion map[string]interface{}
	if err := json.Unmarshal(body, &portion); err != nil {
		say("ERROR log json %v", err)
		status = http.StatusBadRequest
	}
	auth := "ok"
	if !authOK {
		auth = "bad"
		status = http.StatusUnauthorized
	}
	say("LOG %d auth=%s type=%s %s", status, auth, strings.ReplaceAll(r.Header.Get("Content-Type"), " ", ""), body)
	w.WriteHeader(status)
}

var web = struct {
	sync.Mutex
	handshake int
	statuses  []int
	stall     time.Duration
	form      string
	tokenAt   string
	token     string
	pushes    []map[string]interface{}
	inFlight  int
	client    peerClient // the brain's state of the HTTP client, from its handshake on
}{handshake: 200, form: "list", tokenAt: "data"}

func httpHandle(srv *server, w http.ResponseWriter, r *http.Request) {
	web.Lock()
	web.inFlight++
	if web.inFlight > 1 {
		say("ERROR http overlap")
	}
	web.Unlock()
	defer func() {
		web.Lock()
		web.inFlight--
		web.Unlock()
	}()
	auth := r.Header.Get("Authorization")
	shown := auth
	if shown == "" {
		shown = "-"
	}
	say("HTTP %s %s auth=%s", r.Method, r.URL.Path, shown)

	if r.Method == http.MethodPost && strings.HasSuffix(r.URL.Path, "/api/v1/log/batch") {
		logHandle(w, r)
		return
	}
	if r.Method == http.MethodGet && strings.HasSuffix(r.URL.Path, "/test_connect.html") {
		web.Lock()
		status := web.handshake
		web.client = peerClient{}
		web.Unlock()
		w.WriteHeader(status)
		fmt.Fprint(w, "<html>ok</html>")
		return
	}
	const api = "/api/v1/request/"
	at := strings.Index(r.URL.Path, api)
	if r.Method != http.MethodPost || at < 0 {
		w.WriteHeader(http.StatusNotFound)
		return
	}
	kind := r.URL.Path[at+len(api):]
	web.Lock()
	stall := web.stall
	web.stall = 0
	status := 200
	if len(web.statuses) > 0 {
		status = web.statuses[0]
		web.statuses = web.statuses[1:]
	}
	token := web.token
	web.Unlock()
	if stall > 0 {
		time.Sleep(stall)
	}
	if token != "" && auth != "Bearer "+token {
		say("ERROR http auth %q", auth)
	}
	if token == "" && strings.HasPrefix(auth, "Bearer ") {
		// A token this server never issued (it restarted): the session is unknown.
		w.WriteHeader(http.StatusUnauthorized)
		return
	}
	if ct := r.Header.Get("Content-Type"); ct != "application/json" {
		say("ERROR http content type %q", ct)
	}
	body, _ := io.ReadAll(io.LimitReader(r.Body, 1<<24))
	if status != 200 {
		w.WriteHeader(status)
		return
	}
	var env map[string]interface{}
	if err := json.Unmarshal(body, &env); err != nil {
		say("ERROR http json %v", err)
		w.WriteHeader(http.StatusBadRequest)
		return
	}
	if t, _ := env["t"].(string); t != kind {
		say("ERROR http path type %q for envelope type %q", kind, t)
	}
	var replies []map[string]interface{}
	web.Lock()
	s := &session{via: "http", client: web.client, deliver: func(reply map[string]interface{}) {
		replies = append(replies, reply)
	}}
	web.Unlock()
	answer := func(e map[string]interface{}) {
		payload, _ := msgpack.Marshal(e)
		srv.envelope(s, 4, payload)
	}
	batch := kind == "server.batch"
	if batch {
		data, _ := env["data"].(map[string]interface{})
		list, _ := data["list"].([]interface{})
		if id, _ := env["id"].(float64); id != -100 {
			say("ERROR http batch id %v", env["id"])
		}
		for _, item := range list {
			if e, ok := item.(map[string]interface{}); ok {
				answer(e)
			}
		}
	} else {
		answer(env)
	}
	web.Lock()
	web.client = s.client
	for _, reply := range replies {
		if reply["t"] == "user.login" {
			data, _ := reply["data"].(map[string]interface{})
			switch web.tokenAt {
			case "top":
				reply["token"] = data["token"]
				delete(data, "token")
			case "empty":
				data["token"] = ""
			}
			if tok, _ := data["token"].(string); tok != "" {
				web.token = tok
			} else if tok, _ := reply["token"].(string); tok != "" {
				web.token = tok
			}
		}
	}
	pushes := web.pushes
	web.pushes = nil
	form := web.form
	web.Unlock()
	var out interface{}
	if !batch && len(pushes) == 0 && len(replies) == 1 {
		out = replies[0]
	} else {
		items := make([]interface{}, 0, len(replies)+len(pushes))
		for _, reply := range replies {
			items = append(items, reply)
		}
		for _, p := range pushes {
			items = append(items, p)
		}
		var data interface{} = items
		if form == "object" {
			data = map[string]interface{}{"list": items}
		}
		out = map[string]interface{}{"t": "server.responses", "data": data}
	}
	text, _ := json.Marshal(out)
	w.Header().Set("Content-Type", "application/json")
	w.Write(text)
}

// The HTTP commands; false for a line that is not one.
func httpCommand(line string) bool {
	f := strings.Fields(line)
	if len(f) >= 2 && f[0] == "log" && f[1] == "status" {
		logStatuses.Lock()
		for _, a := range f[2:] {
			n := 0
			fmt.Sscan(a, &n)
			logStatuses.next = append(logStatuses.next, n)
		}
		logStatuses.Unlock()
		say("DONE log")
		return true
	}
	if len(f) < 2 || f[0] != "http" {
		return false
	}
	arg := ""
	if len(f) > 2 {
		arg = f[2]
	}
	number := 0
	fmt.Sscan(arg, &number)
	web.Lock()
	switch f[1] {
	case "handshake":
		web.handshake = number
	case "status", "fail":
		web.statuses = append(web.statuses, number)
	case "stall":
		web.stall = time.Duration(number) * time.Millisecond
	case "form":
		web.form = arg
	case "token":
		web.tokenAt = arg
	case "push":
		web.pushes = append(web.pushes, map[string]interface{}{"t": arg, "errorCode": "ok",
			"id": 0, "data": map[string]interface{}{"pushed": true}})
	}
	web.Unlock()
	say("DONE http")
	return true
}
