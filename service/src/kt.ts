import type { ServiceContext } from "./context";
import { HttpError, type Request } from "./http";
import { encodeLeaf } from "./kt/leafFormat";
import { entriesOfUser, latestDeviceEntry, logTree } from "./kt/logStore";
import { hashLeaf, type MerkleTree } from "./kt/merkleTree";
import { signHead } from "./kt/signedHeads";
import { loadOrCreateSigningKey } from "./kt/signingKey";
import { createWitness } from "./kt/witness";
import { badRequest } from "./requestBody";
import { requireCaller } from "./tokens";

export { entriesBelow, ktAppendDeviceKey, logTree } from "./kt/logStore";

/** What the log shows its callers; tests can make it lie to prove that clients notice. */
export type LogView = { mode: "honest" } | { mode: "fork"; at: number } | { mode: "truncate"; size: number };

interface ServedLog {
  tree: MerkleTree;
  size: number;
}

const FORGED_LEAF = hashLeaf(
  encodeLeaf({ user_id: "forged", device_id: "forged", identity: "forged", signing: "" }),
);

export const b64 = (bytes: Buffer) => bytes.toString("base64");

export function wholeNumber(text: string | null): number | undefined {
  if (text === null || !/^\d{1,15}$/.test(text)) return undefined;
  return Number(text);
}

function requiredParam(req: Request, name: string): string {
  const value = req.url.searchParams.get(name);
  if (!value) throw badRequest();
  return value;
}

/** The key-transparency log over every published device key: signed heads and proofs. */
export function registerKt(ctx: ServiceContext): void {
  const { db, router, settings, clock, faults } = ctx;
  const logKey = loadOrCreateSigningKey(settings.dataDir, "kt-log.key");
  const witness = settings.ktWitness
    ? createWitness(loadOrCreateSigningKey(settings.dataDir, "kt-witness.key"), logKey.publicKey)
    : undefined;
  const served = (): ServedLog => {
    const view = faults.ktView ?? { mode: "honest" };
    const honest = logTree(db);
    if (view.mode === "truncate") return { tree: honest, size: Math.min(view.size, honest.size) };
    if (view.mode === "fork")
      return { tree: honest.withLeafReplaced(view.at, FORGED_LEAF), size: honest.size };
    return { tree: honest, size: honest.size };
  };
  const headOf = (log: ServedLog, size = log.size) =>
    signHead(logKey, size, log.tree.root(size), clock.now());

  router.add("GET", "/v1/kt/head", (req) => {
    requireCaller(ctx, req);
    const cosig = witness?.cosign(logTree(db));
    return {
      body: { public_key: b64(logKey.publicKey), head: headOf(served()), cosigs: cosig ? [cosig] : [] },
    };
  });

  router.add("GET", "/v1/kt/proof", (req) => {
    requireCaller(ctx, req);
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
    requireCaller(ctx, req);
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
    const caller = requireCaller(ctx, req);
    return { body: { entries: entriesOfUser(db, caller.userId, served().size) } };
  });
}
