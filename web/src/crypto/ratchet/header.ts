import type { RatchetHeader } from "./types";

const COUNTER_LIMIT = 1_000_000;

function isCounter(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 && value < COUNTER_LIMIT;
}

/** The header of a received message, or an error "bad ratchet header". */
export function parseRatchetHeader(text: string): RatchetHeader {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error("bad ratchet header");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value))
    throw new Error("bad ratchet header");
  const header = value as Record<string, unknown>;
  const validVersion = header.v === undefined || header.v === 1 || header.v === 2;
  if (
    typeof header.dh !== "string" ||
    !header.dh ||
    !isCounter(header.n) ||
    !isCounter(header.pn) ||
    !validVersion
  ) {
    throw new Error("bad ratchet header");
  }
  return header as unknown as RatchetHeader;
}
