import type { ServiceContext } from "./context";
import { HttpError, type Request } from "./http";
import { encodeLeaf } from "./kt/leafFormat";
import { entriesBelow, entriesOfUser, ktAppendDeviceKey, latestDeviceEntry, logTree } from "./kt/logStore";
import { hashLeaf, type MerkleTree } from "./kt/merkleTree";
import { signHead } from "./kt/signedHeads";
import { loadOrCreateSigningKey } from "./kt/signingKey";
import { createWitness } from "./kt/witness";
import { requireCaller } from "./tokens";

export { ktAppendDeviceKey } from "./kt/logStore";

/** What the log shows its callers; tests can make it lie to prove that clients notice. */
type LogView = { mode: "honest" } | { mode: "fork"; at: number } | { mode: "truncate"; size: number };

interface ServedLog {
  tree: MerkleTree;
  size: number;
}

const FORGED_LEAF = hashLeaf(
  encodeLeaf({ user_id: "forged", device_id: "forged", identity: "forged", signing: "" }),
);

const b64 = (bytes: Buffer) => bytes.toString("base64");

function badRequest(message = "Geçersiz istek"): HttpError {
  return new HttpError(400, message, "bad_request");
}

function wholeNumber(text: string | null): number | undefined {
  if (text === null || !/^\d{1,15}$/.test(text)) return undefined;
  return Number(text);
}

function requiredParam(req: Request, name: string): string {
  const value = req.url.searchParams.get(name);
  if (!value) throw badRequest();
  return value;
}

/** The key-transparency log over every published device key: signed heads and proofs. */
export function registerKt({ db, router, settings }: ServiceContext): void {
  const logKey = loadOrCreateSigningKey(settings.dataDir, "kt-log.key");
  const witness = settings.ktWitness
    ? createWitness(loadOrCreateSigningKey(settings.dataDir, "kt-witness.key"), logKey.publicKey)
    : undefined;
  let view: LogView = { mode: "honest" };

  const served = (): ServedLog => {
    const honest = logTree(db);
    if (view.mode === "truncate") return { tree: honest, size: Math.min(view.size, honest.size) };
    if (view.mode === "fork")
      return { tree: honest.withLeafReplaced(view.at, FORGED_LEAF), size: honest.size };
    return { tree: honest, size: honest.size };
  };
  const headOf = (log: ServedLog, size = log.size) => signHead(logKey, size, log.tree.root(size), Date.now());

  router.add("GET", "/v1/kt/head", (req) => {
    requireCaller(db, req);
    const cosig = witness?.cosign(logTree(db));
    return {
      body: { public_key: b64(logKey.publicKey), head: headOf(served()), cosigs: cosig ? [cosig] : [] },
    };
  });

  router.add("GET", "/v1/kt/proof", (req) => {
    requireCaller(db, req);
    const userId = requiredParam(req, "user");
    const deviceId = requiredParam(req, "device");
    const log = served();
    const entry = latestDeviceEntry(db, userId, deviceId, log.size);
    if (!entry) throw new HttpError(404, "Bu cihaz için günlük kaydı yok", "not_found");
    return {
      body: { entry, head: headOf(log), proof: log.tree.inclusionPath(entry.index, log.size).map(b64) },
    };
  });

  router.add("GET", "/v1/kt/consistency", (req) => {
    requireCaller(db, req);
    const log = served();
    const from = wholeNumber(req.url.searchParams.get("from"));
    const toText = req.url.searchParams.get("to");
    const to = toText === null ? log.size : wholeNumber(toText);
    if (from === undefined || to === undefined || from < 1 || from > to || to > log.size) {
      throw badRequest("Geçersiz ağaç boyutu");
    }
    return { body: { head: headOf(log, to), proof: log.tree.consistencyProof(from, to).map(b64) } };
  });

  router.add("GET", "/v1/kt/mine", (req) => {
    const caller = requireCaller(db, req);
    return { body: { entries: entriesOfUser(db, caller.userId, served().size) } };
  });

  if (settings.testControls) registerKtTestControls({ db, router, settings }, (next) => (view = next));
}

function registerKtTestControls({ db, router }: ServiceContext, setView: (view: LogView) => void): void {
  router.add("POST", "/v1/test/kt/view", async (req) => {
    const body = ((await req.json()) ?? {}) as { mode?: unknown; at?: unknown; size?: unknown };
    if (body.mode === "honest") setView({ mode: "honest" });
    else if (body.mode === "fork") setView({ mode: "fork", at: typeof body.at === "number" ? body.at : 0 });
    else if (body.mode === "truncate" && typeof body.size === "number")
      setView({ mode: "truncate", size: body.size });
    else throw badRequest();
    return undefined;
  });

  router.add("POST", "/v1/test/kt/entry", async (req) => {
    const body = ((await req.json()) ?? {}) as Record<string, unknown>;
    const { user_id, device_id, identity, signing } = body;
    if (typeof user_id !== "string" || typeof device_id !== "string" || typeof identity !== "string") {
      throw badRequest();
    }
    const index = ktAppendDeviceKey(db, {
      userId: user_id,
      deviceId: device_id,
      identity,
      signing: typeof signing === "string" ? signing : null,
    });
    return { body: { index } };
  });

  // Every root and proof of the honest tree cut at `size`, so clients can check their verifier against it.
  router.add("GET", "/v1/test/kt/tree", (req) => {
    const tree = logTree(db);
    const size = wholeNumber(req.url.searchParams.get("size"));
    if (size === undefined || size < 1 || size > tree.size) throw badRequest("Geçersiz ağaç boyutu");
    const sizes = Array.from({ length: size }, (_, i) => i + 1);
    return {
      body: {
        entries: entriesBelow(db, size),
        roots: sizes.map((n) => b64(tree.root(n))),
        inclusion: sizes.map((n) => tree.inclusionPath(n - 1, size).map(b64)),
        consistency: sizes.map((m) => tree.consistencyProof(m, size).map(b64)),
      },
    };
  });
}
