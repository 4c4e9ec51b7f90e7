// The backend's WebSocket side (gorilla/websocket under net/http), served by the same scripted
// brain as the UDP side: binary MessagePack frames, AA BB + raw DEFLATE in both directions, AA BC
// client batches split into their items, pings answered unless told otherwise.
//
// Started with the backend mode on 127.0.0.1, announced after READY:
//
//	"WS <port>"             plain WebSocket (and HTTP, see http.go), any path
//	"WS_STALL <port>"       accepts TCP and never answers (an opening that times out)
//	"WSS <kind> <port>"     with -certs DIR: TLS (WebSocket and HTTP) with the kind's certificate,
//	                        kind being good (127.0.0.1, ::1, localhost), wronghost (other.test),
//	                        expired, unknownca (from a second CA); DIR/ca.pem is the test CA
//
// Commands: "ws off|on" (close every connection and refuse upgrades, as a network that blocks
// WebSocket does; plain HTTP on the same listener goes on), "ws noping on|off", "ws close" (every connection), "ws push <type>",
// "ws bad short|batch|notamap|deflate" (one malformed frame to every connection).
package main

import (
	"bytes"
	"compress/flate"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/tls"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/pem"
	"flag"
	"fmt"
	"io"
	"log"
	"math/big"
	"net"
	"net/http"
	"os"
	"path/filepath"
	"strings"
	"sync"
	"time"

	"github.com/gorilla/websocket"
	"github.com/vmihailenco/msgpack/v5"
)

var certDir = flag.String("certs", "", "backend: folder for the test CA and TLS listeners")

type wsConn struct {
	mu   sync.Mutex // one writer at a time
	conn *websocket.Conn
}

func (c *wsConn) write(kind int, data []byte) {
	c.mu.Lock()
	defer c.mu.Unlock()
	c.conn.SetWriteDeadline(time.Now().Add(5 * time.Second))
	c.conn.WriteMessage(kind, data)
}

var ws = struct {
	sync.Mutex
	conns   map[*wsConn]bool
	noPing  bool
	refused bool // "ws off": upgrades are refused
}{conns: map[*wsConn]bool{}}

func wsAll() []*wsConn {
	ws.Lock()
	defer ws.Unlock()
	list := make([]*wsConn, 0, len(ws.conns))
	for c := range ws.conns {
		list = append(list, c)
	}
	return list
}

func wsFrame(message map[string]interface{}) []byte {
	payload, err := msgpack.Marshal(message)
	if err != nil {
		say("ERROR marshal %v", err)
		return nil
	}
	if len(payload) < 13312 {
		return payload
	}
	var b bytes.Buffer
	b.Write([]byte{0xAA, 0xBB})
	w, _ := flate.NewWriter(&b, flate.BestSpeed)
	w.Write(payload)
	w.Close()
	return b.Bytes()
}

func startWebSockets(srv *server) {
	upgrader := websocket.Upgrader{CheckOrigin: func(*http.Request) bool { return true }}
	handler := http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		ws.Lock()
		refused := ws.refused
		ws.Unlock()
		if refused {
			say("WS_REFUSED %s", r.URL.Path)
			http.Error(w, "websocket blocked", http.StatusForbidden)
			return
		}
		conn, err := upgrader.Upgrade(w, r, nil)
		if err != nil {
			return
		}
		c := &wsConn{conn: conn}
		via := "ws"
		if r.TLS != nil {
			via = "wss"
		}
		conn.SetPingHandler(func(data string) error {
			ws.Lock()
			silent := ws.noPing
			ws.Unlock()
			if silent {
				return nil
			}
			c.mu.Lock()
			defer c.mu.Unlock()
			return conn.WriteControl(websocket.PongMessage, []byte(data), time.Now().Add(time.Second))
		})
		ws.Lock()
		ws.conns[c] = true
		ws.Unlock()
		say("WS_OPEN %s %s", via, r.URL.Path)
		s := &session{via: via, deliver: func(reply map[string]interface{}) {
			if frame := wsFrame(reply); frame != nil {
				c.write(websocket.BinaryMessage, frame)
			}
		}}
		defer func() {
			ws.Lock()
			delete(ws.conns, c)
			ws.Unlock()
			conn.Close()
			say("WS_CLOSED %s", via)
		}()
		for {
			kind, data, err := conn.ReadMessage()
			if err != nil {
				return
			}
			if kind != websocket.BinaryMessage {
				say("ERROR %s text frame", via)
				continue
			}
			if len(data) >= 2 && data[0] == 0xAA && data[1] == 0xBC {
				rest := data[2:]
				for len(rest) > 0 {
					if len(rest) < 3 {
						say("ERROR %s batch of %d trailing bytes", via, len(rest))
						break
					}
					n := int(rest[0]) | int(rest[1])<<8 | int(rest[2])<<16
					rest = rest[3:]
					if n > len(rest) {
						say("ERROR %s batch item of %d bytes", via, n)
						break
					}
					wsEnvelope(srv, s, rest[:n])
					rest = rest[n:]
				}
				continue
			}
			wsEnvelope(srv, s, data)
		}
	})

	// Every listener serves WebSocket upgrades and plain HTTP requests (http.go).
	wsHandler := handler
	handler = http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		if websocket.IsWebSocketUpgrade(r) {
			wsHandler(w, r)
		} else {
			httpHandle(srv, w, r)
		}
	})

	plain, err := net.Listen("tcp", fmt.Sprintf("127.0.0.1:%d", wsPort))
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	go http.Serve(plain, handler)
	say("WS %d", plain.Addr().(*net.TCPAddr).Port)

	stall, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	go func() {
		for {
			c, err := stall.Accept()
			if err != nil {
				return
			}
			go io.Copy(io.Discard, c) // holds the connection, answers nothing
		}
	}()
	say("WS_STALL %d", stall.Addr().(*net.TCPAddr).Port)

	if *certDir == "" {
		return
	}
	for _, kc := range makeTestCertificates(*certDir) {
		l, err := net.Listen("tcp", "127.0.0.1:0")
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		server := &http.Server{Handler: handler,
			TLSConfig: &tls.Config{Certificates: []tls.Certificate{kc.cert}},
			ErrorLog:  log.New(io.Discard, "", 0)} // refused handshakes are the tests' point
		go server.ServeTLS(l, "", "")
		say("WSS %s %d", kc.kind, l.Addr().(*net.TCPAddr).Port)
	}
}

func wsEnvelope(srv *server, s *session, frame []byte) {
	if len(frame) >= 2 && frame[0] == 0xAA && frame[1] == 0xBB {
		srv.envelope(s, 6, frame[2:])
		return
	}
	srv.envelope(s, 4, frame)
}

// The WebSocket commands; false for a line that is not one.
func wsCommand(line string) bool {
	if httpCommand(line) {
		return true
	}
	f := strings.Fields(line)
	if len(f) < 2 || f[0] != "ws" {
		return false
	}
	switch f[1] {
	case "off", "on":
		ws.Lock()
		ws.refused = f[1] == "off"
		ws.Unlock()
		if f[1] == "off" {
			for _, c := range wsAll() {
				c.conn.Close()
			}
		}
	case "noping":
		ws.Lock()
		ws.noPing = len(f) > 2 && f[2] == "on"
		ws.Unlock()
	case "close":
		for _, c := range wsAll() {
			c.mu.Lock()
			c.conn.WriteControl(websocket.CloseMessage,
				websocket.FormatCloseMessage(websocket.CloseNormalClosure, "peer closes"),
				time.Now().Add(time.Second))
			c.mu.Unlock()
			// Time for the client's answering close frame, then the connection goes.
			go func(c *wsConn) {
				time.Sleep(300 * time.Millisecond)
				c.conn.Close()
			}(c)
		}
	case "push":
		if len(f) > 2 {
			for _, c := range wsAll() {
				c.write(websocket.BinaryMessage, wsFrame(map[string]interface{}{"t": f[2],
					"errorCode": "ok", "id": 0, "data": map[string]interface{}{"pushed": true}}))
			}
		}
	case "bad":
		var frame []byte
		switch {
		case len(f) < 3:
		case f[2] == "short":
			frame = []byte{0x80}
		case f[2] == "batch":
			payload, _ := msgpack.Marshal(map[string]interface{}{"t": "bad", "errorCode": "ok"})
			frame = append([]byte{0xAA, 0xBC, byte(len(payload)), 0, 0}, payload...)
		case f[2] == "notamap":
			frame, _ = msgpack.Marshal([]int{1, 2, 3})
		case f[2] == "deflate":
			frame = []byte{0xAA, 0xBB, 0xFF, 0xFE, 0xFD, 0xFC}
		}
		if frame != nil {
			for _, c := range wsAll() {
				c.write(websocket.BinaryMessage, frame)
			}
		}
	}
	say("DONE ws")
	return true
}

// ---- test certificates ----------------------------------------------------------------------

type kindCert struct {
	kind string
	cert tls.Certificate
}

type authority struct {
	cert *x509.Certificate
	key  *ecdsa.PrivateKey
}

func newAuthority(name string) authority {
	key, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	serial, _ := rand.Int(rand.Reader, big.NewInt(1<<62))
	template := &x509.Certificate{
		SerialNumber:          serial,
		Subject:               pkix.Name{CommonName: name},
		NotBefore:             time.Now().Add(-time.Hour),
		NotAfter:              time.Now().Add(24 * time.Hour),
		IsCA:                  true,
		BasicConstraintsValid: true,
		KeyUsage:              x509.KeyUsageCertSign | x509.KeyUsageDigitalSignature,
	}
	der, err := x509.CreateCertificate(rand.Reader, template, template, &key.PublicKey, key)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	cert, _ := x509.ParseCertificate(der)
	return authority{cert: cert, key: key}
}

func (ca authority) issue(names []string, ips []net.IP, notBefore, notAfter time.Time) tls.Certificate {
	key, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	serial, _ := rand.Int(rand.Reader, big.NewInt(1<<62))
	template := &x509.Certificate{
		SerialNumber: serial,
		Subject:      pkix.Name{CommonName: "quarn test server"},
		NotBefore:    notBefore,
		NotAfter:     notAfter,
		DNSNames:     names,
		IPAddresses:  ips,
		KeyUsage:     x509.KeyUsageDigitalSignature,
		ExtKeyUsage:  []x509.ExtKeyUsage{x509.ExtKeyUsageServerAuth},
	}
	der, err := x509.CreateCertificate(rand.Reader, template, ca.cert, &key.PublicKey, ca.key)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	return tls.Certificate{Certificate: [][]byte{der}, PrivateKey: key}
}

// Makes the test CA (written to dir/ca.pem) and the four server certificates.
func makeTestCertificates(dir string) []kindCert {
	ca := newAuthority("quarn test CA")
	other := newAuthority("quarn unknown CA")
	caPem := pem.EncodeToMemory(&pem.Block{Type: "CERTIFICATE", Bytes: ca.cert.Raw})
	if err := os.WriteFile(filepath.Join(dir, "ca.pem"), caPem, 0o644); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	local := []string{"localhost"}
	ips := []net.IP{net.IPv4(127, 0, 0, 1), net.IPv6loopback}
	now := time.Now()
	return []kindCert{
		{"good", ca.issue(local, ips, now.Add(-time.Hour), now.Add(24*time.Hour))},
		{"wronghost", ca.issue([]string{"other.test"}, nil, now.Add(-time.Hour), now.Add(24*time.Hour))},
		{"expired", ca.issue(local, ips, now.Add(-48*time.Hour), now.Add(-24*time.Hour))},
		{"unknownca", other.issue(local, ips, now.Add(-time.Hour), now.Add(24*time.Hour))},
	}
}
