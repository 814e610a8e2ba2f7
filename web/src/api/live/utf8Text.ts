// UTF-8 of short texts by hand: most frame texts are ids and names of a few dozen bytes, for which a
// call into the platform's encoder or decoder costs more than the work itself.

/** Texts of up to this many bytes are decoded by hand; longer ones by the platform's decoder. */
const SHORT_TEXT_BYTES = 64;

// The leading byte order mark is text like any other: the encoder writes it, so the decoder keeps it.
const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
/** Code units of the text being decoded, reused from text to text. */
const units: number[] = [];

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code < 0xdc00;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code < 0xe000;
}

/**
 * Writes the UTF-8 bytes of `value` into `out` from `start` (room for three bytes per code unit must be
 * there); a lone surrogate becomes U+FFFD. Returns where the bytes end.
 */
export function utf8Into(value: string, out: Uint8Array, start: number): number {
  let at = start;
  for (let i = 0; i < value.length; i++) {
    let code = value.charCodeAt(i);
    if (code < 0x80) {
      out[at++] = code;
      continue;
    }
    if (code < 0x800) {
      out[at++] = 0xc0 | (code >> 6);
      out[at++] = 0x80 | (code & 0x3f);
      continue;
    }
    if (isHighSurrogate(code) && i + 1 < value.length && isLowSurrogate(value.charCodeAt(i + 1))) {
      code = 0x10000 + ((code - 0xd800) << 10) + (value.charCodeAt(++i) - 0xdc00);
      out[at++] = 0xf0 | (code >> 18);
      out[at++] = 0x80 | ((code >> 12) & 0x3f);
      out[at++] = 0x80 | ((code >> 6) & 0x3f);
      out[at++] = 0x80 | (code & 0x3f);
      continue;
    }
    if (code >= 0xd800 && code < 0xe000) code = 0xfffd;
    out[at++] = 0xe0 | (code >> 12);
    out[at++] = 0x80 | ((code >> 6) & 0x3f);
    out[at++] = 0x80 | (code & 0x3f);
  }
  return at;
}

/** Bytes a continuation may take after a leading byte: no overlong forms, surrogates or points past U+10FFFF. */
function secondByteFits(lead: number, second: number): boolean {
  const low = lead === 0xe0 ? 0xa0 : lead === 0xf0 ? 0x90 : 0x80;
  const high = lead === 0xed ? 0x9f : lead === 0xf4 ? 0x8f : 0xbf;
  return second >= low && second <= high;
}

function isContinuation(byte: number): boolean {
  return (byte & 0xc0) === 0x80;
}

/** Bytes of the sequence a leading byte starts, or 0 when no valid sequence starts with it. */
function sequenceSize(lead: number): number {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

/** The text of well-formed UTF-8, or undefined at the first ill-formed sequence. */
function decodeWellFormed(bytes: Uint8Array, start: number, end: number): string | undefined {
  units.length = 0;
  let at = start;
  while (at < end) {
    const lead = bytes[at] as number;
    if (lead < 0x80) {
      units.push(lead);
      at++;
      continue;
    }
    const size = sequenceSize(lead);
    if (size === 0 || at + size > end) return undefined;
    const second = bytes[at + 1] as number;
    if (!secondByteFits(lead, second)) return undefined;
    if (size === 2) {
      units.push(((lead & 0x1f) << 6) | (second & 0x3f));
    } else {
      const third = bytes[at + 2] as number;
      if (!isContinuation(third)) return undefined;
      if (size === 3) {
        units.push(((lead & 0x0f) << 12) | ((second & 0x3f) << 6) | (third & 0x3f));
      } else {
        const fourth = bytes[at + 3] as number;
        if (!isContinuation(fourth)) return undefined;
        const point =
          (((lead & 0x07) << 18) | ((second & 0x3f) << 12) | ((third & 0x3f) << 6) | (fourth & 0x3f)) -
          0x10000;
        units.push(0xd800 + (point >> 10), 0xdc00 + (point & 0x3ff));
      }
    }
    at += size;
  }
  return String.fromCharCode.apply(null, units);
}

/** The text of a byte range; invalid UTF-8 becomes U+FFFD. Never reads outside the range. */
export function readUtf8(bytes: Uint8Array, start: number, end: number): string {
  if (end - start <= SHORT_TEXT_BYTES) {
    const text = decodeWellFormed(bytes, start, end);
    if (text !== undefined) return text;
  }
  return decoder.decode(bytes.subarray(start, end));
}
