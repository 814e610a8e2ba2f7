import type { ServiceContext } from "../context";
import { b64, entriesBelow, ktAppendDeviceKey, logTree, wholeNumber } from "../kt";
import { badRequest, bodyOf } from "../requestBody";

/** A key-transparency log that lies on request, and the honest tree laid bare, so clients can be checked. */
export function registerKtControls({ db, router, faults }: ServiceContext): void {
  router.add("POST", "/v1/test/kt/view", async (req) => {
    const body = await bodyOf(req);
    if (body.mode === "honest") faults.ktView = { mode: "honest" };
    else if (body.mode === "fork")
      faults.ktView = { mode: "fork", at: typeof body.at === "number" ? body.at : 0 };
    else if (body.mode === "truncate" && typeof body.size === "number")
      faults.ktView = { mode: "truncate", size: body.size };
    else throw badRequest();
    return undefined;
  });

  router.add("POST", "/v1/test/kt/entry", async (req) => {
    const { user_id, device_id, identity, signing } = await bodyOf(req);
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
