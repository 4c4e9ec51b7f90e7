// The tables' static-content server (-mode static): net/http on 127.0.0.1 serving the files of
// -dir under three mirror prefixes, "/m1/", "/m2/" and "/m3/" (the same folder behind each), the
// way the operators' mirrors serve "version.json" and the table files. Anything else is 404.
//
// Journal: "STATIC <mirror> <file> <status>" once per request when its answer is written
// ("STATIC m2 version.json 500"); a request whose client went away first ends with "gone"
// instead of a status, and one outside the mirrors names the mirror "-".
//
// Commands on stdin, each answered with "DONE static":
//
//	"static <target> <rule> [args] [times N]"  how requests of <target> are answered: <target> is
//	    a file name on every mirror ("version.json") or one mirror's ("m2/version.json"); with
//	    "times N" only the next N requests, then as before. Rules:
//	    status <code>  that status with an empty body
//	    delay <ms>     the file, after that long
//	    corrupt        the file with one byte flipped in its middle
//	    truncate       the first half of the file
//	    array          the JSON text [1] (a list where an object belongs)
//	    number         {"tables":3} ("tables" not a list)
//	    fail <N>       500 with an empty body, for the next N requests
//	"static clear"  forgets every rule.
package main

import (
	"flag"
	"net"
	"net/http"
	"os"
	"path/filepath"
	"strconv"
	"strings"
	"sync"
	"time"
)

var staticDir = flag.String("dir", "", "static: the folder served under /m1/, /m2/ and /m3/")

type staticRule struct {
	kind  string
	arg   int
	times int // 0: every request
}

var statics = struct {
	sync.Mutex
	rules map[string]staticRule
}{rules: map[string]staticRule{}}

func staticCommand(line string) {
	f := strings.Fields(line)
	if len(f) == 0 || f[0] != "static" {
		return
	}
	defer say("DONE static")
	if len(f) == 2 && f[1] == "clear" {
		statics.Lock()
		statics.rules = map[string]staticRule{}
		statics.Unlock()
		return
	}
	if len(f) < 3 {
		return
	}
	rule := staticRule{kind: f[2]}
	rest := f[3:]
	if len(rest) > 0 && rest[0] != "times" {
		rule.arg, _ = strconv.Atoi(rest[0])
		rest = rest[1:]
	}
	if len(rest) >= 2 && rest[0] == "times" {
		rule.times, _ = strconv.Atoi(rest[1])
	}
	if rule.kind == "fail" {
		rule = staticRule{kind: "status", arg: 500, times: rule.arg}
	}
	statics.Lock()
	statics.rules[f[1]] = rule
	statics.Unlock()
}

// The rule for this request, counted down when it has a count; a mirror's own rule comes first.
func staticRuleFor(mirror, file string) (staticRule, bool) {
	statics.Lock()
	defer statics.Unlock()
	for _, key := range []string{mirror + "/" + file, file} {
		rule, ok := statics.rules[key]
		if !ok {
			continue
		}
		if rule.times > 0 {
			rule.times--
			if rule.times == 0 {
				delete(statics.rules, key)
			} else {
				statics.rules[key] = rule
			}
		}
		return rule, true
	}
	return staticRule{}, false
}

func staticHandle(w http.ResponseWriter, r *http.Request) {
	mirror, file := "-", strings.TrimPrefix(r.URL.Path, "/")
	if parts := strings.SplitN(file, "/", 2); len(parts) == 2 &&
		(parts[0] == "m1" || parts[0] == "m2" || parts[0] == "m3") {
		mirror, file = parts[0], parts[1]
	}
	status := staticAnswer(w, r, mirror, file)
	say("STATIC %s %s %s", mirror, file, status)
}

func staticAnswer(w http.ResponseWriter, r *http.Request, mirror, file string) string {
	if mirror == "-" || file == "" || strings.Contains(file, "/") || strings.HasPrefix(file, ".") {
		w.WriteHeader(http.StatusNotFound)
		return "404"
	}
	rule, scripted := staticRuleFor(mirror, file)
	body, err := os.ReadFile(filepath.Join(*staticDir, file))
	if scripted {
		switch rule.kind {
		case "status":
			w.WriteHeader(rule.arg)
			return strconv.Itoa(rule.arg)
		case "delay":
			select {
			case <-time.After(time.Duration(rule.arg) * time.Millisecond):
			case <-r.Context().Done():
				return "gone"
			}
		case "array":
			body, err = []byte("[1]"), nil
		case "number":
			body, err = []byte(`{"tables":3}`), nil
		case "corrupt":
			if err == nil && len(body) > 0 {
				body = append([]byte(nil), body...)
				body[len(body)/2] ^= 0x10
			}
		case "truncate":
			if err == nil {
				body = body[:len(body)/2]
			}
		}
	}
	if err != nil {
		w.WriteHeader(http.StatusNotFound)
		return "404"
	}
	w.Header().Set("Content-Length", strconv.Itoa(len(body)))
	w.WriteHeader(http.StatusOK)
	if _, err := w.Write(body); err != nil {
		return "gone"
	}
	return "200"
}

func staticServer() {
	l, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		os.Stderr.WriteString(err.Error() + "\n")
		os.Exit(1)
	}
	say("READY %d", l.Addr().(*net.TCPAddr).Port)
	go quitOnStdin(staticCommand)
	http.Serve(l, http.HandlerFunc(staticHandle))
}
