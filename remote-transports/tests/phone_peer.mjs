// A companion phone written with Node's own crypto, no packages: it drives a running phone
// remote over TCP the way the phone app does and prints what it saw as one JSON line.
// Usage: node phone_peer.mjs HOST PORT IDENTITY_SCALAR_HEX [IPV6_HOST]
import net from 'node:net';
import crypto from 'node:crypto';

const [host, port, scalarHex, ipv6Host] = process.argv.slice(2);
const SALT = Buffer.from('Farvox phone session v1.', 'ascii');
const IDENTITY_LABEL = Buffer.concat([Buffer.from('Farvox phone identity v1 sig', 'ascii'), Buffer.from([0])]);
const FAILURE = 'Mac 需要辅助功能权限，或该按键当前不可用。';
const X25519_SPKI = Buffer.from('302a300506032b656e032100', 'hex');

function check(condition, what) {
  if (!condition) {
    console.error('peer check failed: ' + what);
    process.exit(1);
  }
}

class Connection {
  constructor(address) {
    this.lines = [];
    this.waiters = [];
    this.buffer = '';
    this.closed = false;
    this.socket = net.connect({ host: address, port: Number(port) });
    this.opened = new Promise((resolve, reject) => {
      this.socket.once('connect', resolve);
      this.socket.once('error', reject);
    });
    this.socket.on('data', (chunk) => {
      this.buffer += chunk.toString('utf8');
      let at;
      while ((at = this.buffer.indexOf('\n')) >= 0) {
        this.lines.push(this.buffer.slice(0, at));
        this.buffer = this.buffer.slice(at + 1);
      }
      this.wake();
    });
    this.socket.on('close', () => { this.closed = true; this.wake(); });
    this.socket.on('error', () => {});
    const pair = crypto.generateKeyPairSync('x25519');
    this.privateKey = pair.privateKey;
    this.publicRaw = pair.publicKey.export({ format: 'der', type: 'spki' }).subarray(12);
  }
  wake() { for (const w of this.waiters.splice(0)) w(); }
  async next(timeoutMs = 5000) {
    const deadline = Date.now() + timeoutMs;
    while (this.lines.length === 0 && !this.closed && Date.now() < deadline) {
      await new Promise((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, Math.max(1, deadline - Date.now()));
      });
    }
    return this.lines.length > 0 ? JSON.parse(this.lines.shift()) : null;
  }
  writeLine(object) { this.socket.write(JSON.stringify(object) + '\n'); }
  hello(name, identity) {
    const message = { type: 'hello', publicKey: this.publicRaw.toString('base64'), deviceName: name };
    if (identity) {
      message.identityPublicKey = identity.raw.toString('base64');
      if (identity.sign) {
        // A bad proof signs the label without its final zero byte.
        const label = identity.badLabel ? IDENTITY_LABEL.subarray(0, 28) : IDENTITY_LABEL;
        message.identitySignature = crypto.sign('sha256', Buffer.concat([label, this.publicRaw]),
          { key: identity.key, dsaEncoding: 'ieee-p1363' }).toString('base64');
      }
    }
    this.writeLine(message);
  }
  takeServerKey(message) {
    check(message && message.type === 'serverKey' && Object.keys(message).length === 2, 'serverKey');
    const serverPublic = crypto.createPublicKey({
      key: Buffer.concat([X25519_SPKI, Buffer.from(message.publicKey, 'base64')]), format: 'der', type: 'spki' });
    const shared = crypto.diffieHellman({ privateKey: this.privateKey, publicKey: serverPublic });
    this.key = Buffer.from(crypto.hkdfSync('sha256', shared, SALT, Buffer.alloc(0), 32));
    return String(this.key.readUInt32BE(0) % 100).padStart(2, '0');
  }
  seal(inner) {
    const nonce = crypto.randomBytes(12);
    const cipher = crypto.createCipheriv('chacha20-poly1305', this.key, nonce, { authTagLength: 16 });
    const body = Buffer.concat([cipher.update(JSON.stringify(inner), 'utf8'), cipher.final()]);
    return { type: 'secure', payload: Buffer.concat([nonce, body, cipher.getAuthTag()]).toString('base64') };
  }
  open(outer) {
    check(outer && outer.type === 'secure', 'a sealed message, got ' + JSON.stringify(outer));
    const box = Buffer.from(outer.payload, 'base64');
    const decipher = crypto.createDecipheriv('chacha20-poly1305', this.key, box.subarray(0, 12), { authTagLength: 16 });
    decipher.setAuthTag(box.subarray(box.length - 16));
    return JSON.parse(Buffer.concat([decipher.update(box.subarray(12, box.length - 16)), decipher.final()]).toString('utf8'));
  }
  sendSecure(inner) { this.writeLine(this.seal(inner)); }
  async nextInner() { return this.open(await this.next()); }
  close() { this.socket.end(); }
}

function identityFrom(hex) {
  const ecdh = crypto.createECDH('prime256v1');
  ecdh.setPrivateKey(Buffer.from(hex, 'hex'));
  const point = ecdh.getPublicKey();
  const x = point.subarray(1, 33);
  const y = point.subarray(33, 65);
  const key = crypto.createPrivateKey({ format: 'jwk', key: {
    kty: 'EC', crv: 'P-256', d: Buffer.from(hex, 'hex').toString('base64url'),
    x: x.toString('base64url'), y: y.toString('base64url') } });
  return { key, raw: Buffer.concat([x, y]), sign: true };
}

const result = {};

// A phone without identity: asked for, approved, then buttons, voice and audio.
{
  const phone = new Connection(host);
  await phone.opened;
  phone.hello('  Node Phone \n');
  result.code = phone.takeServerKey(await phone.next());
  result.ready = await phone.nextInner();
  phone.sendSecure({ type: 'command', command: 'volume_up' });
  phone.sendSecure({ type: 'buttonEvent', command: 'left', buttonPhase: 'press' });
  phone.sendSecure({ type: 'buttonEvent', command: 'left', buttonPhase: 'release' });
  phone.sendSecure({ type: 'command', command: 'ok' });
  result.refused = await phone.nextInner();
  phone.sendSecure({ type: 'voiceStart' });
  result.busy = await phone.nextInner();
  phone.sendSecure({ type: 'voiceStart' });
  result.unavailable = await phone.nextInner();
  phone.sendSecure({ type: 'voiceStart' });
  const samples = Buffer.alloc(6);
  samples.writeInt16LE(1, 0);
  samples.writeInt16LE(-2, 2);
  samples.writeInt16LE(300, 4);
  const audioLine = phone.seal({ type: 'audio', samples: samples.toString('base64') });
  phone.writeLine(audioLine);
  phone.writeLine(audioLine);  // the same sealed line again
  phone.sendSecure({ type: 'command', command: 'ok' });
  // Nothing answers a started voice session: the next message is the refusal of "ok".
  result.afterStart = await phone.nextInner();
  phone.sendSecure({ type: 'voiceStop' });
  phone.sendSecure({ type: 'command', command: 'home' });
  phone.close();
  await new Promise((resolve) => setTimeout(resolve, 100));
}

// A trusted identity: nothing until "pairingReady", then "ready" without a prompt.
{
  const phone = new Connection(host);
  await phone.opened;
  phone.hello('Trusted', identityFrom(scalarHex));
  phone.takeServerKey(await phone.next());
  result.beforePairingReady = await phone.next(300);
  phone.sendSecure({ type: 'pairingReady' });
  result.trustedReady = await phone.nextInner();
  phone.close();
}

// Half an identity: closed without an answer.
{
  const phone = new Connection(host);
  await phone.opened;
  phone.hello('Half', { ...identityFrom(scalarHex), sign: false });
  result.halfIdentity = await phone.next();
  result.halfIdentityClosed = phone.closed;
}

// A proof over the wrong bytes: closed without an answer.
{
  const phone = new Connection(host);
  await phone.opened;
  phone.hello('Bad', { ...identityFrom(scalarHex), badLabel: true });
  result.badIdentity = await phone.next();
  result.badIdentityClosed = phone.closed;
}

// The same listener over IPv6.
if (ipv6Host) {
  const phone = new Connection(ipv6Host);
  await phone.opened;
  phone.hello('Six');
  result.ipv6Code = phone.takeServerKey(await phone.next());
  // Asked about once the interval since the first phone's request is over: waits for the answer.
  result.ipv6Ready = await phone.nextInner();
  phone.close();
}

check(result.refused.detail === FAILURE, 'refusal text');
console.log(JSON.stringify(result));
process.exit(0);
