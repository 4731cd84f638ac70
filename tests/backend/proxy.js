// A forwarding proxy on loopback for the native tests, with a TLS front for the stand-in:
//   QUILLO_PROXY_UPSTREAM  port of the plain-http backend stand-in on 127.0.0.1
//   QUILLO_TLS_KEY, QUILLO_TLS_CERT  PEM files of the certificate the TLS front shows
// CONNECT to any host is answered "200 Connection established" and tunnelled to the TLS
// front, which hands the decrypted stream to the stand-in. A request in absolute form
// (plain http through the proxy) is logged and refused with 502. GET /__log (origin form,
// spoken to the proxy itself) answers the log: {method, target, headers} per request.
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import tls from 'node:tls';

const upstream = Number(process.env.QUILLO_PROXY_UPSTREAM);
const log = [];

const front = tls.createServer(
  { key: fs.readFileSync(process.env.QUILLO_TLS_KEY), cert: fs.readFileSync(process.env.QUILLO_TLS_CERT) },
  (secure) => {
    const plain = net.connect(upstream, '127.0.0.1');
    secure.pipe(plain).pipe(secure);
    const drop = () => { secure.destroy(); plain.destroy(); };
    secure.on('error', drop);
    plain.on('error', drop);
  },
);

const proxy = http.createServer((req, res) => {
  if (req.url === '/__log') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    return res.end(JSON.stringify(log));
  }
  log.push({ method: req.method, target: req.url, headers: req.headers });
  req.resume();
  res.writeHead(502, { 'Content-Type': 'text/plain' });
  res.end('this proxy forwards no plain http');
});

proxy.on('connect', (req, client, head) => {
  log.push({ method: req.method, target: req.url, headers: req.headers });
  const tunnel = net.connect(front.address().port, '127.0.0.1', () => {
    client.write('HTTP/1.1 200 Connection established\r\nProxy-Agent: quillo-test-proxy\r\n\r\n');
    if (head.length) tunnel.write(head);
    tunnel.pipe(client).pipe(tunnel);
  });
  const drop = () => { tunnel.destroy(); client.destroy(); };
  tunnel.on('error', drop);
  client.on('error', drop);
});

front.listen(0, '127.0.0.1', () => {
  proxy.listen(0, '127.0.0.1', () => process.stdout.write(`listening ${proxy.address().port}\n`));
});
