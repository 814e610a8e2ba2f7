// Makes the updater's test material in a build folder of a test build: a signing key with its public-key
// file (compiled into that build), and a certificate authority with a certificate for 127.0.0.1 that the
// local update server of the tests presents. Nothing here is ever committed or shipped.
// Usage: node make-update-test-keys.mjs <folder>
import { execFileSync } from "node:child_process";
import { generateKeyPairSync, randomBytes } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const folder = process.argv[2];
mkdirSync(folder, { recursive: true, mode: 0o700 });
const file = (name) => join(folder, name);

const { publicKey, privateKey } = generateKeyPairSync("ed25519");
const rawPublic = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
const keyId = randomBytes(8);
const keyLine = Buffer.concat([Buffer.from("Ed"), keyId, rawPublic]).toString("base64");
const keyFile = `untrusted comment: minisign public key ${keyId.toString("hex").toUpperCase()}\n${keyLine}\n`;
writeFileSync(file("signing-key.pem"), privateKey.export({ format: "pem", type: "pkcs8" }), { mode: 0o600 });
writeFileSync(file("key-id.hex"), keyId.toString("hex"));
writeFileSync(file("public-key.b64"), Buffer.from(keyFile).toString("base64"));

const openssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "inherit"] });
const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
openssl("req", "-x509", ...ec, "-keyout", file("ca-key.pem"), "-out", file("ca.pem"), "-days", "3650",
  "-subj", "/CN=Zelk update test CA", "-addext", "basicConstraints=critical,CA:TRUE",
  "-addext", "keyUsage=critical,keyCertSign");
openssl("req", "-new", ...ec, "-keyout", file("server-key.pem"), "-out", file("server.csr"), "-subj", "/CN=127.0.0.1");
writeFileSync(file("server.ext"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
openssl("x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca-key.pem"),
  "-CAcreateserial", "-out", file("server-cert.pem"), "-days", "3650", "-extfile", file("server.ext"));
