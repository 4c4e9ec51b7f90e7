// quarn_test_peer: independent peers for the backend client's tests, built from Debian's Go
// packages (kcp-go for KCP, vmihailenco/msgpack for MessagePack), so that nothing of the
// client's own KCP or codecs is on the other side.
//
// Modes (all on 127.0.0.1, port chosen by the system, announced as "READY <port>" on stdout):
//
//	-mode echo-kcp   plain kcp-go sessions (no channel byte) echoing every message
//	-mode backend    the backend's reliable-UDP protocol on kcp-go's bare KCP state machine:
//	                 channel byte, message headers, handshake, ping, data, chunks, batches,
//	                 opcodes 4-7 with raw DEFLATE; scripted replies by message type
//	-mode proxy      a seeded lossy UDP proxy in front of -target (drop, duplicate, delay,
//	                 reorder, blackhole)
//	-mode tcp-proxy  a TCP proxy in front of -target for WebSocket and HTTP (stall, cut; proxy.go)
//	-mode bench-client  a kcp-go client of the backend protocol (the comparison for our client):
//	                 -count request/echo round trips of 100-1000 bytes to -target, at most
//	                 -window outstanding; prints "RESULT <json>" (messages per second, RTTs)
//	-mode static     the tables' static-content mirrors over HTTP (static.go)
//
// The backend also serves WebSocket clients (websocket.go) with the same scripted replies.
//
// Fixed ports (-udp-port, -ws-port) let a killed backend start again where its clients look for it,
// with -accounts keeping (or, with a fresh file, losing) its accounts.
//
// Commands on stdin (backend): "udp off|on" (drop every datagram both ways), "disconnect", "push <type>", "silence on|off",
// "script <type> <errorCode> [delayMs] [times N]" (how requests of that type are answered; with
// a count only the next N, then as usual), "reset" (the accounts file is read again),
// "bad length|notamap|deflate|opcode" (one malformed response), "quit";
// (proxy): "blackhole on|off", "quit". The backend writes one "RECV <json>" line per envelope
// it receives.
package main

import (
	"bufio"
	"bytes"
	"compress/flate"
	"encoding/binary"
	"encoding/json"
	"flag"
	"fmt"
	"io"
	"math/rand"
	"net"
	"os"
	"sort"
	"strings"
	"sync"
	"time"

	"github.com/vmihailenco/msgpack/v5"
	kcp "github.com/xtaci/kcp-go"
)

const (
	mtu           = 1199
	chunkDataSize = 1171
	maxMessage    = 1176
)

var quiet bool
var accountsPath string
var udpPort, wsPort int

// "udp off": every datagram in either direction is dropped, as a network that blocks UDP does.
var udpBlocked struct {
	sync.Mutex
	on bool
}

func udpOff() bool {
	udpBlocked.Lock()
	defer udpBlocked.Unlock()
	return udpBlocked.on
}

var out = struct {
	sync.Mutex
	w *bufio.Writer
}{w: bufio.NewWriter(os.Stdout)}

func say(format string, args ...interface{}) {
	out.Lock()
	defer out.Unlock()
	fmt.Fprintf(out.w, format+"\n", args...)
	out.w.Flush()
}

func main() {
	mode := flag.String("mode", "backend", "echo-kcp | backend | proxy")
	target := flag.String("target", "", "proxy: where to forward")
	seed := flag.Int64("seed", 1, "proxy: random seed")
	drop := flag.Float64("drop", 0, "proxy: loss probability per datagram")
	dup := flag.Float64("dup", 0, "proxy: duplication probability")
	delay := flag.Int("delay", 0, "proxy: ms added to every datagram")
	jitter := flag.Int("jitter", 0, "proxy: up to this many ms more (reorders)")
	count := flag.Int("count", 10000, "bench-client: round trips")
	window := flag.Int("window", 1000, "bench-client: requests outstanding at most")
	flag.BoolVar(&quiet, "quiet", false, "backend: no RECV lines")
	flag.StringVar(&accountsPath, "accounts", "", "backend: JSON file of accounts (created when missing)")
	flag.IntVar(&udpPort, "udp-port", 0, "backend: the UDP port (0: the system chooses); proxy: the front port")
	flag.IntVar(&wsPort, "ws-port", 0, "backend: the plain WebSocket and HTTP port (0: the system chooses)")
	flag.BoolVar(&udpBlocked.on, "udp-off", false, "backend: start with UDP blocked (as \"udp off\")")
	flag.BoolVar(&ws.refused, "ws-off", false, "backend: start with WebSocket blocked (as \"ws off\")")
	flag.StringVar(&accountsPath, "state", "", "backend: the same state file as -accounts")
	flag.Parse()
	switch *mode {
	case "echo-kcp":
		echoKcp()
	case "backend":
		backend()
	case "proxy":
		proxy(*target, *seed, *drop, *dup, *delay, *jitter)
	case "tcp-proxy":
		tcpProxyMain(*target)
	case "bench-client":
		benchClient(*target, *count, *window)
	case "static":
		staticServer()
	default:
		fmt.Fprintln(os.Stderr, "unknown mode", *mode)
		os.Exit(2)
	}
}

// ---- plain kcp-go echo --------------------------------------------------------------------

func echoKcp() {
	l, err := kcp.ListenWithOptions("127.0.0.1:0", nil, 0, 0)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	say("READY %d", l.Addr().(*net.UDPAddr).Port)
	go quitOnStdin(nil)
	for {
		s, err := l.AcceptKCP()
		if err != nil {
			return
		}
		s.SetNoDelay(1, 10, 2, 1)
		s.SetWindowSize(4096, 4096)
		s.SetMtu(mtu)
		go func(s *kcp.UDPSession) {
			buf := make([]byte, 1<<16)
			for {
				n, err := s.Read(buf)
				if err != nil {
					return
				}
				if _, err := s.Write(buf[:n]); err != nil {
					return
				}
			}
		}(s)
	}
}

func quitOnStdin(handle func(string)) {
	in := bufio.NewScanner(os.Stdin)
	for in.Scan() {
		line := strings.TrimSpace(in.Text())
		if line == "quit" {
			os.Exit(0)
		}
		if handle != nil {
			handle(line)
		}
	}
	os.Exit(0) // the test went away
}

// ---- the backend ----------------------------------------------------------------------------

type session struct {
	mu      sync.Mutex // the KCP state machine
	drainMu sync.Mutex // one reader at a time, so messages are handled in order
	addr    *net.UDPAddr
	kcp     *kcp.KCP
	chunks  map[byte][]byte
	chunkID byte
	client  peerClient
	via     string                             // the transport, for the journal ("" is udp)
	deliver func(reply map[string]interface{}) // replies of a session that is not KCP
}

type script struct {
	errorCode string
	delay     time.Duration
	times     int // 0: every request
}

type server struct {
	mu       sync.Mutex
	conn     *net.UDPConn
	sessions map[string]*session
	silent   bool
	scripts  map[string]script
	brain    *brain
}

func backend() {
	conn, err := net.ListenUDP("udp", &net.UDPAddr{IP: net.IPv4(127, 0, 0, 1), Port: udpPort})
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	conn.SetReadBuffer(4 << 20) // a server's buffer: bursts of a client's loop pass fit
	srv := &server{conn: conn, sessions: map[string]*session{}, scripts: map[string]script{},
		brain: newBrain(accountsPath)}
	say("READY %d", conn.LocalAddr().(*net.UDPAddr).Port)
	startWebSockets(srv)
	go quitOnStdin(func(line string) {
		if !wsCommand(line) {
			srv.command(line)
		}
	})
	go func() {
		for range time.Tick(10 * time.Millisecond) {
			for _, s := range srv.all() {
				s.mu.Lock()
				s.kcp.Update()
				s.mu.Unlock()
				srv.drain(s)
			}
		}
	}()
	buf := make([]byte, 2048)
	for {
		n, addr, err := conn.ReadFromUDP(buf)
		if err != nil {
			return
		}
		if n == 0 || udpOff() {
			continue
		}
		if buf[0] == 1 && !srv.known(addr) && !opensConversation(buf[1:n]) {
			// Mid-stream data of a session this server never had (it restarted, say): a server
			// keeps no state for it and answers nothing, so the client's silence rules end it.
			continue
		}
		s := srv.session(addr)
		switch buf[0] {
		case 1:
			data := append([]byte(nil), buf[1:n]...)
			s.mu.Lock()
			s.kcp.Input(data, true, false)
			s.mu.Unlock()
			srv.drain(s)
		case 2:
			say("UNRELIABLE %d", n-1)
		}
	}
}

func (srv *server) known(addr *net.UDPAddr) bool {
	srv.mu.Lock()
	defer srv.mu.Unlock()
	_, ok := srv.sessions[addr.String()]
	return ok
}

// A client's first datagram: a KCP push of sequence number 0 (its handshake).
func opensConversation(d []byte) bool {
	return len(d) >= 24 && d[4] == 81 && binary.LittleEndian.Uint32(d[12:16]) == 0
}

func (srv *server) all() []*session {
	srv.mu.Lock()
	defer srv.mu.Unlock()
	list := make([]*session, 0, len(srv.sessions))
	for _, s := range srv.sessions {
		list = append(list, s)
	}
	return list
}

func (srv *server) session(addr *net.UDPAddr) *session {
	srv.mu.Lock()
	defer srv.mu.Unlock()
	if s, ok := srv.sessions[addr.String()]; ok {
		return s
	}
	s := &session{addr: addr, chunks: map[byte][]byte{}}
	s.kcp = kcp.NewKCP(0, func(b []byte, size int) {
		if udpOff() {
			return
		}
		d := make([]byte, size+1)
		d[0] = 1
		copy(d[1:], b[:size])
		srv.conn.WriteToUDP(d, addr)
	})
	s.kcp.NoDelay(1, 10, 2, 1)
	s.kcp.WndSize(4096, 4096)
	s.kcp.SetMtu(mtu)
	srv.sessions[addr.String()] = s
	return s
}

func (srv *server) drop(s *session) {
	srv.mu.Lock()
	defer srv.mu.Unlock()
	delete(srv.sessions, s.addr.String())
}

func (srv *server) isSilent() bool {
	srv.mu.Lock()
	defer srv.mu.Unlock()
	return srv.silent
}

func (srv *server) command(line string) {
	f := strings.Fields(line)
	if len(f) == 0 || srv.apiCommand(f, line) {
		return
	}
	switch f[0] {
	case "udp":
		udpBlocked.Lock()
		udpBlocked.on = len(f) > 1 && f[1] == "off"
		udpBlocked.Unlock()
		say("DONE udp")
	case "disconnect":
		for _, s := range srv.all() {
			s.send(4, nil)
			// Keep updating it a little so the message leaves, then forget the session.
			go func(s *session) {
				time.Sleep(300 * time.Millisecond)
				srv.drop(s)
			}(s)
		}
		say("DONE disconnect")
	case "push":
		if len(f) > 1 {
			for _, s := range srv.all() {
				srv.reply(s, map[string]interface{}{"t": f[1], "errorCode": "ok", "id": 0,
					"data": map[string]interface{}{"pushed": true}})
			}
		}
		say("DONE push")
	case "silence":
		srv.mu.Lock()
		srv.silent = len(f) > 1 && f[1] == "on"
		srv.mu.Unlock()
		say("DONE silence")
	case "script":
		if len(f) >= 3 {
			sc := script{errorCode: f[2]}
			rest := f[3:]
			if len(rest) > 0 && rest[0] != "times" {
				var ms int
				fmt.Sscan(rest[0], &ms)
				sc.delay = time.Duration(ms) * time.Millisecond
				rest = rest[1:]
			}
			if len(rest) >= 2 && rest[0] == "times" {
				fmt.Sscan(rest[1], &sc.times)
			}
			srv.mu.Lock()
			srv.scripts[f[1]] = sc
			srv.mu.Unlock()
		}
		say("DONE script")
	case "reset":
		srv.brain = newBrain(accountsPath)
		say("DONE reset")
	case "bad":
		if len(f) >= 2 {
			for _, s := range srv.all() {
				srv.bad(s, f[1])
			}
		}
		say("DONE bad")
	}
}

// One malformed response of the given kind.
func (srv *server) bad(s *session, kind string) {
	payload, _ := msgpack.Marshal(map[string]interface{}{"t": "bad", "errorCode": "ok", "id": 0})
	frame := func(op byte, length int, body []byte) []byte {
		c := make([]byte, 5, 5+len(body))
		c[0] = op
		binary.LittleEndian.PutUint32(c[1:5], uint32(length))
		return append(c, body...)
	}
	switch kind {
	case "length": // the length field one more than the bytes present
		s.send(3, frame(5, len(payload)+1, payload))
	case "notamap":
		list, _ := msgpack.Marshal([]int{1, 2, 3})
		s.send(3, frame(5, len(list), list))
	case "deflate":
		s.send(3, frame(7, 4, []byte{0xff, 0xfe, 0xfd, 0xfc}))
	case "opcode":
		s.send(3, frame(9, len(payload), payload))
	}
}

func (s *session) send(header byte, content []byte) {
	msg := append([]byte{header}, content...)
	s.mu.Lock()
	s.kcp.Send(msg)
	s.mu.Unlock()
}

func (srv *server) drain(s *session) {
	s.drainMu.Lock()
	defer s.drainMu.Unlock()
	for {
		s.mu.Lock()
		size := s.kcp.PeekSize()
		if size <= 0 {
			s.mu.Unlock()
			return
		}
		msg := make([]byte, size)
		s.kcp.Recv(msg)
		s.mu.Unlock()
		srv.handle(s, msg)
	}
}

func (srv *server) handle(s *session, msg []byte) {
	header, content := msg[0], msg[1:]
	switch header {
	case 1: // handshake
		s.send(1, nil)
	case 2: // ping
		if !srv.isSilent() {
			s.send(2, nil)
		}
	case 3: // data: [opcode][length][payload]
		srv.content(s, content)
	case 4: // disconnect
		srv.drop(s)
		say("CLIENT_DISCONNECT")
	case 5: // chunk of a whole content
		if len(content) < 4 {
			return
		}
		id, index, count := content[0], content[1], content[2]
		s.chunks[id] = append(s.chunks[id], content[3:]...)
		if index+1 == count {
			whole := s.chunks[id]
			delete(s.chunks, id)
			srv.content(s, whole)
		}
	case 7: // batch: [3-byte length][opcode][payload] ...
		for len(content) >= 3 {
			n := int(content[0]) | int(content[1])<<8 | int(content[2])<<16
			content = content[3:]
			if n > len(content) || n < 1 {
				say("ERROR batch item of %d bytes", n)
				return
			}
			srv.envelope(s, content[0], content[1:n])
			content = content[n:]
		}
	}
}

func (srv *server) content(s *session, c []byte) {
	if len(c) < 5 {
		say("ERROR content of %d bytes", len(c))
		return
	}
	length := int(int32(binary.LittleEndian.Uint32(c[1:5])))
	payload := c[5:]
	if length != len(payload)+4 {
		say("ERROR length field %d for %d payload bytes", length, len(payload))
		return
	}
	srv.envelope(s, c[0], payload)
}

func (srv *server) envelope(s *session, opcode byte, payload []byte) {
	if opcode == 6 {
		inflated, err := io.ReadAll(flate.NewReader(bytes.NewReader(payload)))
		if err != nil {
			say("ERROR inflate %v", err)
			return
		}
		payload = inflated
	} else if opcode != 4 {
		say("ERROR opcode %d", opcode)
		return
	}
	var env map[string]interface{}
	if err := msgpack.Unmarshal(payload, &env); err != nil {
		say("ERROR msgpack %v", err)
		return
	}
	if !quiet {
		via := s.via
		if via == "" {
			via = "udp"
		}
		line, _ := json.Marshal(map[string]interface{}{"op": opcode, "env": env, "via": via})
		say("RECV %s", line)
	}
	if srv.isSilent() {
		return
	}
	t, _ := env["t"].(string)
	srv.mu.Lock()
	sc, scripted := srv.scripts[t]
	if scripted && sc.times > 0 {
		sc.times--
		if sc.times == 0 {
			delete(srv.scripts, t)
		} else {
			srv.scripts[t] = sc
		}
	}
	b := srv.brain
	srv.mu.Unlock()
	code := ""
	if scripted {
		code = sc.errorCode
	}
	messages := b.answer(&s.client, env, code)
	send := func() {
		for _, m := range messages {
			srv.reply(s, m)
		}
	}
	if scripted && sc.delay > 0 {
		time.AfterFunc(sc.delay, send)
		return
	}
	send()
}

func bigBlob() map[string]interface{} {
	r := rand.New(rand.NewSource(9))
	blob := make([]byte, 20000)
	for i := range blob {
		blob[i] = byte('a' + r.Intn(16))
	}
	return map[string]interface{}{"blob": string(blob)}
}

// Sends a reply: [5|7][length = payload length][payload] in one Data message when it fits,
// otherwise the payload alone in Chunk / CompressedChunk messages.
func (srv *server) reply(s *session, reply map[string]interface{}) {
	if s.deliver != nil {
		s.deliver(reply)
		return
	}
	payload, err := msgpack.Marshal(reply)
	if err != nil {
		say("ERROR marshal %v", err)
		return
	}
	compressed := false
	if len(payload) >= 13312 {
		var b bytes.Buffer
		w, _ := flate.NewWriter(&b, flate.BestSpeed)
		w.Write(payload)
		w.Close()
		payload, compressed = b.Bytes(), true
	}
	if len(payload)+5 <= maxMessage-1 {
		op := byte(5)
		if compressed {
			op = 7
		}
		c := make([]byte, 5, 5+len(payload))
		c[0] = op
		binary.LittleEndian.PutUint32(c[1:5], uint32(len(payload)))
		s.send(3, append(c, payload...))
		return
	}
	header := byte(5)
	if compressed {
		header = 6
	}
	s.mu.Lock()
	s.chunkID++
	id := s.chunkID
	s.mu.Unlock()
	count := (len(payload) + chunkDataSize - 1) / chunkDataSize
	for i := 0; i < count; i++ {
		end := (i + 1) * chunkDataSize
		if end > len(payload) {
			end = len(payload)
		}
		c := append([]byte{id, byte(i), byte(count)}, payload[i*chunkDataSize:end]...)
		s.send(header, c)
	}
}

// ---- the lossy proxy ------------------------------------------------------------------------

func proxy(target string, seed int64, drop, dup float64, delay, jitter int) {
	to, err := net.ResolveUDPAddr("udp", target)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	front, err := net.ListenUDP("udp", &net.UDPAddr{IP: net.IPv4(127, 0, 0, 1), Port: udpPort})
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	front.SetReadBuffer(4 << 20)
	var mu sync.Mutex
	r := rand.New(rand.NewSource(seed))
	blackhole := false
	say("READY %d", front.LocalAddr().(*net.UDPAddr).Port)
	go quitOnStdin(func(line string) {
		f := strings.Fields(line)
		if len(f) == 2 && f[0] == "blackhole" {
			mu.Lock()
			blackhole = f[1] == "on"
			mu.Unlock()
			say("DONE blackhole")
		}
	})
	// Decides the fate of one datagram: how many copies, and after how long each.
	fate := func() []time.Duration {
		mu.Lock()
		defer mu.Unlock()
		if blackhole || r.Float64() < drop {
			return nil
		}
		copies := 1
		if r.Float64() < dup {
			copies = 2
		}
		var delays []time.Duration
		for i := 0; i < copies; i++ {
			d := delay
			if jitter > 0 {
				d += r.Intn(jitter + 1)
			}
			delays = append(delays, time.Duration(d)*time.Millisecond)
		}
		return delays
	}
	forward := func(d []byte, send func([]byte)) {
		for _, wait := range fate() {
			if wait == 0 {
				send(d)
			} else {
				time.AfterFunc(wait, func() { send(d) })
			}
		}
	}
	// One backend socket per client address, as a NAT gives each client its own mapping: a
	// client that starts again from a new port meets the backend as a new peer.
	backs := map[string]*net.UDPConn{}
	reader := func(b *net.UDPConn, c *net.UDPAddr) {
		buf := make([]byte, 2048)
		for {
			n, err := b.Read(buf)
			if err != nil {
				continue // port unreachable while the backend is away
			}
			d := append([]byte(nil), buf[:n]...)
			forward(d, func(p []byte) { front.WriteToUDP(p, c) })
		}
	}
	buf := make([]byte, 2048)
	for {
		n, addr, err := front.ReadFromUDP(buf)
		if err != nil {
			return
		}
		mu.Lock()
		b, ok := backs[addr.String()]
		if !ok {
			b, err = net.DialUDP("udp", nil, to)
			if err == nil {
				b.SetReadBuffer(4 << 20)
				backs[addr.String()] = b
				go reader(b, addr)
			}
		}
		mu.Unlock()
		if b == nil {
			continue
		}
		d := append([]byte(nil), buf[:n]...)
		forward(d, func(p []byte) { b.Write(p) })
	}
}

// ---- the comparison client ------------------------------------------------------------------

// The size of round trip i's text, 100 to 1000 bytes (the C++ benchmark uses the same).
func benchPayloadSize(i int) int { return 100 + (i*7919)%901 }

func benchClient(target string, count, window int) {
	raddr, err := net.ResolveUDPAddr("udp", target)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	conn, err := net.DialUDP("udp", nil, raddr)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	var mu sync.Mutex
	k := kcp.NewKCP(0, func(b []byte, size int) {
		d := make([]byte, size+1)
		d[0] = 1
		copy(d[1:], b[:size])
		conn.Write(d)
	})
	k.NoDelay(1, 10, 2, 1)
	k.WndSize(4096, 4096)
	k.SetMtu(mtu)
	messages := make(chan []byte, 1<<16)
	drainLocked := func() {
		for {
			size := k.PeekSize()
			if size <= 0 {
				return
			}
			m := make([]byte, size)
			k.Recv(m)
			messages <- m
		}
	}
	send := func(header byte, content []byte) {
		mu.Lock()
		k.Send(append([]byte{header}, content...))
		mu.Unlock()
	}
	go func() {
		buf := make([]byte, 2048)
		for {
			n, err := conn.Read(buf)
			if err != nil {
				continue
			}
			if n > 1 && buf[0] == 1 {
				mu.Lock()
				k.Input(append([]byte(nil), buf[1:n]...), true, false)
				drainLocked()
				mu.Unlock()
			}
		}
	}()
	go func() {
		for range time.Tick(10 * time.Millisecond) {
			mu.Lock()
			k.Update()
			drainLocked()
			mu.Unlock()
		}
	}()
	send(1, nil)
	for m := range messages {
		if m[0] == 1 {
			break
		}
	}
	sentAt := make([]time.Time, count+1)
	rtts := make([]float64, 0, count)
	start := time.Now()
	next, outstanding := 1, 0
	deadline := time.After(120 * time.Second)
	for len(rtts) < count {
		for outstanding < window && next <= count {
			text := strings.Repeat("x", benchPayloadSize(next))
			payload, _ := msgpack.Marshal(map[string]interface{}{"t": "test.echo", "id": next,
				"data": map[string]interface{}{"s": text}})
			c := make([]byte, 5, 5+len(payload))
			c[0] = 4
			binary.LittleEndian.PutUint32(c[1:5], uint32(len(payload)+4))
			sentAt[next] = time.Now()
			send(3, append(c, payload...))
			next++
			outstanding++
		}
		select {
		case m := <-messages:
			if len(m) < 6 || m[0] != 3 || m[1] != 5 {
				continue
			}
			var reply map[string]interface{}
			if msgpack.Unmarshal(m[6:], &reply) != nil {
				continue
			}
			id := toInt(reply["id"])
			if id < 1 || id > count {
				continue
			}
			rtts = append(rtts, float64(time.Since(sentAt[id]).Microseconds())/1000)
			outstanding--
		case <-deadline:
			say("RESULT {\"error\":\"timeout\",\"done\":%d}", len(rtts))
			os.Exit(1)
		}
	}
	elapsed := time.Since(start).Seconds()
	sort.Float64s(rtts)
	result, _ := json.Marshal(map[string]interface{}{
		"messages_per_second": float64(count) / elapsed,
		"p50_ms":              rtts[len(rtts)/2],
		"p99_ms":              rtts[len(rtts)*99/100],
		"elapsed_s":           elapsed,
	})
	say("RESULT %s", result)
}

func toInt(v interface{}) int {
	switch n := v.(type) {
	case int8:
		return int(n)
	case int16:
		return int(n)
	case int32:
		return int(n)
	case int64:
		return int(n)
	case uint8:
		return int(n)
	case uint16:
		return int(n)
	case uint32:
		return int(n)
	case uint64:
		return int(n)
	}
	return -1
}
