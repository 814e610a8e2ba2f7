import { startService } from "./src/server";
const s = await startService({ host: "127.0.0.1", port: 0, dataDir: undefined, webDist: undefined, allowedOrigins: [], testControls: true });
const t = await (await fetch(s.url + "/v1/test/session", { method: "POST", body: JSON.stringify({ username: "u" }) })).json();
for (const size of [100_000, 25_165_825]) {
const form = new FormData();
form.append("file", new Blob([new Uint8Array(size)], { type: "image/png" }), "x.png");
const t0 = Date.now();
const r = await fetch(s.url + "/v1/media", { method: "POST", body: form, headers: { Authorization: `Bearer ${t.access_token}` } }).catch(e => e.cause);
console.log(size, Date.now() - t0, r.status ?? r, r.status ? (await r.text()).slice(0, 100) : "");
}
await s.close();
