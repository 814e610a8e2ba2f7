// The updater against a local HTTPS update server of the test's own. The test build trusts that server's
// certificate authority and the signing key made in its build folder (ZELK_UPDATE_TEST_DIR); the package
// tool is a stand-in that records the argument list it was given. Run by ctest under Xvfb.
import assert from "node:assert/strict";
import { createHash, createPrivateKey, sign } from "node:crypto";
import { chmodSync, existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startHostSession, temporaryHome } from "./webdriver.mjs";

const keys = process.env.ZELK_UPDATE_TEST_DIR;
const signingKey = createPrivateKey(readFileSync(join(keys, "signing-key.pem")));
const keyId = Buffer.from(readFileSync(join(keys, "key-id.hex"), "utf8"), "hex");

/** The Base64 of a minisign signature file for `bytes` (prehashed form). */
function signatureFile(bytes, comment = "timestamp:1767225600\tfile:zelk.deb") {
  const signature = sign(null, createHash("blake2b512").update(bytes).digest(), signingKey);
  const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), signingKey);
  const line = Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64");
  const file = `untrusted comment: signature from minisign secret key\n${line}\ntrusted comment: ${comment}\n${global.toString("base64")}\n`;
  return Buffer.from(file).toString("base64");
}

const invoke = (command, args) =>
  `return window.__zelkHost.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}).then(
     (value) => ({ value }), (error) => ({ error: String(error) }))`;

describe("updates from a local HTTPS server", () => {
  const work = temporaryHome();
  const installerLog = join(work.root, "installer");
  const fakeInstaller = join(work.root, "fake-installer.sh");
  const packageBytes = Buffer.alloc(300_000, 7);
  let reply = { status: 204 };
  let server;
  let session;

  before(async () => {
    writeFileSync(
      fakeInstaller,
      `#!/bin/sh
for argument in "$@"; do printf '%s\\n' "$argument"; done > "${installerLog}.args"
package="$4"
stat -c %a "$(dirname "$package")" > "${installerLog}.mode"
cp "$package" "${installerLog}.package"
`,
    );
    chmodSync(fakeInstaller, 0o755);
    server = createServer(
      { key: readFileSync(join(keys, "server-key.pem")), cert: readFileSync(join(keys, "server-cert.pem")) },
      (request, response) => {
        if (request.url === "/releases/desktop-latest.json") {
          if (reply.status === 204) return response.writeHead(204).end();
          response.writeHead(200, { "content-type": "application/json" });
          return response.end(JSON.stringify(reply.manifest));
        }
        if (request.url === "/packages/zelk.deb") {
          response.writeHead(200, { "content-type": "application/octet-stream", "content-length": reply.served.length });
          return response.end(reply.served);
        }
        response.writeHead(404).end();
      },
    );
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const origin = `https://127.0.0.1:${server.address().port}`;
    reply.origin = origin;
    session = await startHostSession({
      env: {
        ZELK_UPDATER_ENDPOINT: `${origin}/releases/desktop-latest.json`,
        ZELK_UPDATER_PRIVILEGE_PROMPT: fakeInstaller,
      },
    });
    await session.waitFor("return document.readyState === 'complete' && !!window.__zelkHost");
  });
  after(async () => {
    await session?.close();
    server?.close();
    work.remove();
  });

  const offer = (served, signed) => ({
    status: 200,
    origin: reply.origin,
    served,
    manifest: {
      version: "1.1.74",
      notes: "notes",
      pub_date: "2026-01-01T00:00:00Z",
      platforms: {
        "linux-x86_64": { url: "https://127.0.0.1:1/not-this-one", signature: "x" },
        "linux-x86_64-deb": { url: `${reply.origin}/packages/zelk.deb`, signature: signatureFile(signed) },
      },
    },
  });

  test("a 204 from the endpoint is no update", async () => {
    reply = { ...reply, status: 204 };
    assert.deepEqual(await session.execute(invoke("updater.check", { options: { timeout: 15000 } })), { value: null });
  });

  test("a verified package is downloaded with progress and handed to the package tool as an argument list", async () => {
    reply = offer(packageBytes, packageBytes);
    const checked = await session.execute(invoke("updater.check", { options: { timeout: 15000 } }));
    assert.equal(checked.value?.version, "1.1.74", JSON.stringify(checked));
    assert.equal(checked.value.currentVersion, "1.1.73");

    const downloaded = await session.execute(
      `const events = [];
       window.__zelkHost.listen("update-progress", (event) => events.push(event));
       const result = await window.__zelkHost.invoke("updater.download",
         { rid: arguments[0], channel: "update-progress", options: { timeout: 120000 } }).then(
         (value) => ({ value }), (error) => ({ error: String(error) }));
       return { result, events };`,
      [checked.value.rid],
    );
    assert.ok(downloaded.result.value, JSON.stringify(downloaded.result));
    const { events } = downloaded;
    assert.deepEqual(events[0], { event: "Started", data: { contentLength: packageBytes.length } });
    assert.deepEqual(events.at(-1), { event: "Finished" });
    const received = events.filter((e) => e.event === "Progress").reduce((sum, e) => sum + e.data.chunkLength, 0);
    assert.equal(received, packageBytes.length);

    const installed = await session.execute(
      invoke("updater.install", { rid: checked.value.rid, packageRid: Number(downloaded.result.value) }),
    );
    assert.deepEqual(installed, { value: null });
    const args = readFileSync(`${installerLog}.args`, "utf8").trimEnd().split("\n");
    assert.deepEqual(args.slice(0, 3), ["/usr/bin/apt-get", "install", "-y"]);
    assert.match(args[3], /\/zelk-update-[^/]+\/zelk-update\.deb$/);
    assert.equal(readFileSync(`${installerLog}.mode`, "utf8").trim(), "700");
    assert.ok(readFileSync(`${installerLog}.package`).equals(packageBytes));
    assert.equal(existsSync(args[3]), false, "the private folder is removed afterwards");
  });

  test("a package that does not match its signature is refused and never installed", async () => {
    const tampered = Buffer.from(packageBytes);
    tampered[1000] ^= 1;
    reply = offer(tampered, packageBytes);
    const before = statSync(`${installerLog}.args`).mtimeMs;
    const checked = await session.execute(invoke("updater.check", { options: { timeout: 15000 } }));
    const downloaded = await session.execute(
      invoke("updater.download", { rid: checked.value.rid, channel: "ignored", options: { timeout: 120000 } }),
    );
    assert.match(downloaded.error ?? "", /imza/);
    const installed = await session.execute(
      invoke("updater.install", { rid: checked.value.rid, packageRid: checked.value.rid + 1 }),
    );
    assert.ok(installed.error);
    assert.equal(statSync(`${installerLog}.args`).mtimeMs, before, "the package tool never ran");
  });
});
