import { fromCanonicalBase64 } from "../../bytes";
import { type KtCheckResult, ktFailure } from "./checkResult";
import { type KnownHead, proveConsistent } from "./consistencyCheck";
import type { KtLogAccess } from "./logAccess";
import { type Cosignature, verifyCosig } from "./treeHead";

export interface WitnessConfig {
  threshold: number;
  /** Witness public keys as base64 texts. */
  keys: string[];
}

/** "threshold:key,key,…"; nothing when the text is not of that form or names no key. */
export function parseWitnessConfig(text: string | undefined): WitnessConfig | undefined {
  const found = /^(\d+):(.+)$/s.exec((text ?? "").trim());
  if (!found) return undefined;
  const keys = (found[2] as string)
    .split(",")
    .map((key) => key.trim())
    .filter(Boolean);
  if (keys.length === 0) return undefined;
  const threshold = Math.min(Math.max(Number(found[1]), 1), keys.length);
  return { threshold, keys };
}

/**
 * Counts the configured witnesses whose cosigned head the log proves consistent with `accepted` (the head
 * being accepted now), in whichever direction the two lie. Throws when the log cannot be reached.
 */
export async function checkWitnesses(
  log: KtLogAccess,
  logKey: Uint8Array,
  cosigs: readonly Cosignature[],
  config: WitnessConfig,
  accepted: KnownHead,
): Promise<KtCheckResult> {
  const agreeing = new Set<string>();
  for (const cosig of cosigs) {
    if (!config.keys.includes(cosig.witness) || !verifyCosig(logKey, cosig) || !(cosig.size >= 1)) continue;
    const cosigned: KnownHead = { size: cosig.size, root: fromCanonicalBase64(cosig.root) };
    const outcome =
      cosigned.size <= accepted.size
        ? await proveConsistent(log, logKey, cosigned, accepted)
        : await proveConsistent(log, logKey, accepted, cosigned);
    if (outcome !== "consistent") return ktFailure("a witness saw a different log");
    agreeing.add(cosig.witness);
  }
  return { ok: true, witnessed: agreeing.size };
}
