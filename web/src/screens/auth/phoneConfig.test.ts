import { describe, expect, it } from "vitest";
import { readPhoneConfig } from "./phoneConfig";

describe("the phone configuration reply", () => {
  it.each([
    [
      { ok: true, site_key: " key ", provider: "firebase", voice_supported: true },
      { siteKey: "key", voiceSupported: false },
    ],
    [
      { ok: true, site_key: "", provider: "zelk", voice_supported: true },
      { siteKey: "", voiceSupported: true },
    ],
    [
      { ok: true, site_key: "k", provider: "zelk" },
      { siteKey: "k", voiceSupported: false },
    ],
    [{ ok: true, site_key: "  ", provider: "firebase" }, null],
    [{ ok: true, site_key: "k", provider: "" }, null],
    [{ ok: true, provider: "zelk" }, null],
    [{ ok: "true", site_key: "k", provider: "zelk" }, null],
    [null, null],
  ])("%j reads as %j", (reply, expected) => {
    expect(readPhoneConfig(reply as never)).toEqual(expected);
  });
});
