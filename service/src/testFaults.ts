import type { Db } from "./db";

/** How an injected append failure looks to the client. */
export type AppendFaultKind = "drop" | "error";

/** Failures and settings that tests arrange through the test controls; one record per running service. */
export interface TestFaults {
  /** After `skip` more appends succeed, the next `remaining` fail. */
  appendFaults: { kind: AppendFaultKind; skip: number; remaining: number };
  /** Chunk size handed out by new resumable uploads, when a test sets one. */
  uploadChunkBytes: number | undefined;
}

const faultsByService = new WeakMap<Db, TestFaults>();

export function testFaults(db: Db): TestFaults {
  let faults = faultsByService.get(db);
  if (!faults) {
    faults = { appendFaults: { kind: "drop", skip: 0, remaining: 0 }, uploadChunkBytes: undefined };
    faultsByService.set(db, faults);
  }
  return faults;
}

/** Consumes one injected append failure, if any is pending. */
export function takeAppendFault(db: Db): AppendFaultKind | undefined {
  const pending = faultsByService.get(db)?.appendFaults;
  if (!pending || pending.remaining <= 0) return undefined;
  if (pending.skip > 0) {
    pending.skip -= 1;
    return undefined;
  }
  pending.remaining -= 1;
  return pending.kind;
}
