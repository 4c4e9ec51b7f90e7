// The TCP proxy (-mode tcp-proxy): stands in front of the backend's WebSocket and HTTP listener
// (-target), on 127.0.0.1 at -tcp-port (0: the system chooses), announced as "READY <port>".
// Every accepted connection gets its own connection to the target and two pumps that copy the
// bytes as they come, in order.
//
// Commands on stdin:
//
//	"stall <seconds>"  a blackhole for that long: nothing passes in either direction and new
//	                   connections are held, but no connection is closed; what was sent in the
//	                   meantime arrives afterwards, in order, as it would once a network that
//	                   dropped it comes back ("DONE stall", then "STALL_END" when it is over)
//	"cut"              closes every connection at once, both sides ("DONE cut <n>")
//	"quit"
//
// Journal: "TCP_OPEN <n>" per accepted connection, "TCP_CLOSED <n>" when both of its sides are
// closed.
package main

import (
	"flag"
	"fmt"
	"net"
	"os"
	"strconv"
	"strings"
	"sync"
	"time"
)

var tcpPort = flag.Int("tcp-port", 0, "tcp-proxy: the front port (0: the system chooses)")

type tcpProxy struct {
	target string

	mu           sync.Mutex
	stalledUntil time.Time
	stallEnd     *time.Timer
	conns        map[int]*proxiedConn
	next         int
}

type proxiedConn struct {
	id     int
	front  net.Conn
	closed chan struct{}

	mu       sync.Mutex
	back     net.Conn // nil until dialled
	isClosed bool
}

func (c *proxiedConn) close() {
	c.mu.Lock()
	defer c.mu.Unlock()
	if c.isClosed {
		return
	}
	c.isClosed = true
	close(c.closed)
	c.front.Close()
	if c.back != nil {
		c.back.Close()
	}
}

// Attaches the target side; false (and the target side closed) when the connection was cut
// while it was dialled.
func (c *proxiedConn) attach(back net.Conn) bool {
	c.mu.Lock()
	defer c.mu.Unlock()
	if c.isClosed {
		back.Close()
		return false
	}
	c.back = back
	return true
}

func tcpProxyMain(target string) {
	if target == "" {
		fmt.Fprintln(os.Stderr, "tcp-proxy needs -target")
		os.Exit(2)
	}
	l, err := net.Listen("tcp", fmt.Sprintf("127.0.0.1:%d", *tcpPort))
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	p := &tcpProxy{target: target, conns: map[int]*proxiedConn{}}
	say("READY %d", l.Addr().(*net.TCPAddr).Port)
	go quitOnStdin(p.command)
	for {
		c, err := l.Accept()
		if err != nil {
			return
		}
		go p.serve(c)
	}
}

func (p *tcpProxy) command(line string) {
	f := strings.Fields(line)
	if len(f) == 0 {
		return
	}
	switch f[0] {
	case "stall":
		seconds := 0.0
		if len(f) > 1 {
			seconds, _ = strconv.ParseFloat(f[1], 64)
		}
		d := time.Duration(seconds * float64(time.Second))
		p.mu.Lock()
		p.stalledUntil = time.Now().Add(d)
		if p.stallEnd != nil {
			p.stallEnd.Stop()
		}
		p.stallEnd = time.AfterFunc(d, func() { say("STALL_END") })
		p.mu.Unlock()
		say("DONE stall")
	case "cut":
		p.mu.Lock()
		list := make([]*proxiedConn, 0, len(p.conns))
		for _, c := range p.conns {
			list = append(list, c)
		}
		p.mu.Unlock()
		for _, c := range list {
			c.close()
		}
		say("DONE cut %d", len(list))
	}
}

// Waits while a stall lasts; false when the connection was closed meanwhile.
func (p *tcpProxy) waitWhileStalled(c *proxiedConn) bool {
	for {
		p.mu.Lock()
		left := time.Until(p.stalledUntil)
		p.mu.Unlock()
		if left <= 0 {
			return true
		}
		if left > 10*time.Millisecond {
			left = 10 * time.Millisecond // a stall may be shortened or renewed
		}
		select {
		case <-c.closed:
			return false
		case <-time.After(left):
		}
	}
}

func (p *tcpProxy) serve(front net.Conn) {
	p.mu.Lock()
	p.next++
	c := &proxiedConn{id: p.next, front: front, closed: make(chan struct{})}
	p.conns[c.id] = c
	p.mu.Unlock()
	say("TCP_OPEN %d", c.id)
	defer func() {
		c.close()
		p.mu.Lock()
		delete(p.conns, c.id)
		p.mu.Unlock()
		say("TCP_CLOSED %d", c.id)
	}()
	// A connection that arrives in a blackhole gets nowhere until it ends.
	if !p.waitWhileStalled(c) {
		return
	}
	back, err := net.DialTimeout("tcp", p.target, 5*time.Second)
	if err != nil {
		return // the backend is away: the client sees its connection closed
	}
	if !c.attach(back) {
		return
	}
	done := make(chan struct{}, 2)
	go func() { p.pump(c, front, back); done <- struct{}{} }()
	go func() { p.pump(c, back, front); done <- struct{}{} }()
	<-done
	// One side ended: the other cannot go on meaningfully (a half-closed WebSocket or HTTP
	// exchange is of no use to these clients), so both go.
	c.close()
	<-done
}

// Copies from one side to the other, holding each chunk while a stall lasts.
func (p *tcpProxy) pump(c *proxiedConn, from, to net.Conn) {
	buf := make([]byte, 32<<10)
	for {
		n, err := from.Read(buf)
		if n > 0 {
			if !p.waitWhileStalled(c) {
				return
			}
			if _, werr := to.Write(buf[:n]); werr != nil {
				return
			}
		}
		if err != nil {
			return
		}
	}
}
