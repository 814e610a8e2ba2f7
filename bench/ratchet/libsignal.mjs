// The same three workloads with the reference library (native Rust; ML-KEM-1024 prekeys).
import {
  IdentityChange,
  IdentityKeyPair,
  IdentityKeyStore,
  KEMKeyPair,
  KyberPreKeyRecord,
  KyberPreKeyStore,
  PreKeyBundle,
  PreKeyRecord,
  PreKeySignalMessage,
  PreKeyStore,
  PrivateKey,
  ProtocolAddress,
  processPreKeyBundle,
  SessionRecord,
  SessionStore,
  SignalMessage,
  SignedPreKeyRecord,
  SignedPreKeyStore,
  signalDecrypt,
  signalDecryptPreKey,
  signalEncrypt,
} from "@signalapp/libsignal-client";

class Sessions extends SessionStore {
  map = new Map();
  async saveSession(address, record) {
    this.map.set(address.toString(), record.serialize());
  }
  async getSession(address) {
    const bytes = this.map.get(address.toString());
    return bytes ? SessionRecord.deserialize(bytes) : null;
  }
  async getExistingSessions(addresses) {
    return Promise.all(addresses.map((address) => this.getSession(address)));
  }
}

class Identities extends IdentityKeyStore {
  constructor(pair) {
    super();
    this.pair = pair;
    this.known = new Map();
  }
  async getIdentityKey() {
    return this.pair.privateKey;
  }
  async getLocalRegistrationId() {
    return 1;
  }
  async saveIdentity(address, key) {
    this.known.set(address.toString(), key);
    return IdentityChange.NewOrUnchanged;
  }
  async isTrustedIdentity() {
    return true;
  }
  async getIdentity(address) {
    return this.known.get(address.toString()) ?? null;
  }
}

class Prekeys extends PreKeyStore {
  map = new Map();
  async savePreKey(id, record) {
    this.map.set(id, record);
  }
  async getPreKey(id) {
    return this.map.get(id);
  }
  async removePreKey(id) {
    this.map.delete(id);
  }
}

class SignedPrekeys extends SignedPreKeyStore {
  map = new Map();
  async saveSignedPreKey(id, record) {
    this.map.set(id, record);
  }
  async getSignedPreKey(id) {
    return this.map.get(id);
  }
}

class KyberPrekeys extends KyberPreKeyStore {
  map = new Map();
  async saveKyberPreKey(id, record) {
    this.map.set(id, record);
  }
  async getKyberPreKey(id) {
    return this.map.get(id);
  }
  async markKyberPreKeyUsed() {}
}

function party(name) {
  const identity = IdentityKeyPair.generate();
  return {
    address: ProtocolAddress.new(name, 1),
    identity,
    sessions: new Sessions(),
    identities: new Identities(identity),
    prekeys: new Prekeys(),
    signed: new SignedPrekeys(),
    kyber: new KyberPrekeys(),
  };
}

function publishBundle(owner) {
  const prekey = PrivateKey.generate();
  const signed = PrivateKey.generate();
  const kem = KEMKeyPair.generate();
  const signedSignature = owner.identity.privateKey.sign(signed.getPublicKey().serialize());
  const kemSignature = owner.identity.privateKey.sign(kem.getPublicKey().serialize());
  owner.prekeys.map.set(1, PreKeyRecord.new(1, prekey.getPublicKey(), prekey));
  owner.signed.map.set(
    1,
    SignedPreKeyRecord.new(1, Date.now(), signed.getPublicKey(), signed, signedSignature),
  );
  owner.kyber.map.set(1, KyberPreKeyRecord.new(1, Date.now(), kem, kemSignature));
  return PreKeyBundle.new(
    1,
    1,
    1,
    prekey.getPublicKey(),
    1,
    signed.getPublicKey(),
    signedSignature,
    owner.identity.publicKey,
    1,
    kem.getPublicKey(),
    kemSignature,
  );
}

async function send(from, to, text) {
  const message = await signalEncrypt(text, to.address, from.address, from.sessions, from.identities);
  const bytes = message.serialize();
  if (message.type() === 3) {
    return signalDecryptPreKey(
      PreKeySignalMessage.deserialize(bytes),
      from.address,
      to.address,
      to.sessions,
      to.identities,
      to.prekeys,
      to.signed,
      to.kyber,
    );
  }
  return signalDecrypt(
    SignalMessage.deserialize(bytes),
    from.address,
    to.address,
    to.sessions,
    to.identities,
  );
}

export async function measureLibsignal(sessions = 50, messages = 1000) {
  const text = new TextEncoder().encode("x".repeat(100));
  const pairs = Array.from({ length: sessions }, () => {
    const alice = party("alice");
    const bob = party("bob");
    return { alice, bob, bundle: publishBundle(bob) };
  });
  let start = performance.now();
  for (const { alice, bob, bundle } of pairs) {
    await processPreKeyBundle(bundle, bob.address, alice.address, alice.sessions, alice.identities);
    await send(alice, bob, text);
  }
  const setupMs = (performance.now() - start) / sessions;

  const { alice, bob } = pairs[0];
  await send(bob, alice, text); // answered, so later messages are plain ratchet messages
  start = performance.now();
  for (let i = 0; i < messages; i++) await send(alice, bob, text);
  const oneWayPerSecond = messages / ((performance.now() - start) / 1000);

  start = performance.now();
  for (let i = 0; i < messages; i++) {
    if (i % 2 === 0) await send(alice, bob, text);
    else await send(bob, alice, text);
  }
  const pingPongPerSecond = messages / ((performance.now() - start) / 1000);
  return { backend: "reference", setupMs, oneWayPerSecond, pingPongPerSecond };
}
