import { describe, expect, it } from "vitest";
import {
  INVALID_HOST_TEXT,
  INVALID_PORT_TEXT,
  normaliseProxyConfig,
  type ProxyConfig,
  portFieldText,
  proxyValidationError,
  SAVE_FAILED_TEXT,
  saveFailureText,
} from "./ProxyPanelConfig";

const base: ProxyConfig = {
  enabled: true,
  scheme: "socks5",
  host: "proxy.example",
  port: 1080,
  username: "",
  password: "",
};

describe("proxy records from the host", () => {
  it.each([
    [null, { enabled: false, scheme: "socks5", host: "", port: 0, username: "", password: "" }],
    [
      { enabled: "yes", scheme: " HTTP ", host: " 10.0.0.1 ", port: 8080, username: " u ", password: 5 },
      { enabled: false, scheme: "http", host: "10.0.0.1", port: 8080, username: " u ", password: "" },
    ],
    [
      { enabled: true, scheme: "https", port: 65536 },
      { enabled: true, scheme: "socks5", host: "", port: 0 },
    ],
    [
      { scheme: "socks", port: 1.5 },
      { scheme: "socks5", port: 0 },
    ],
    [{ port: -1 }, { port: 0 }],
    [{ port: "1080" }, { port: 0 }],
  ])("normalises %j", (input, expected) => {
    expect(normaliseProxyConfig(input)).toMatchObject(expected);
  });

  it("shows the default port in the field when none is stored", () => {
    expect([portFieldText(0), portFieldText(3128)]).toEqual(["1080", "3128"]);
  });
});

describe("proxy validation", () => {
  it.each<[Partial<ProxyConfig>, string | undefined]>([
    [{ enabled: false, host: "", port: 0 }, undefined],
    [{}, undefined],
    [{ host: "::1" }, undefined],
    [{ host: "" }, INVALID_HOST_TEXT],
    [{ host: "proxy example" }, INVALID_HOST_TEXT],
    [{ host: "proxy\u00a0example" }, INVALID_HOST_TEXT],
    [{ host: "proxy\u007f" }, INVALID_HOST_TEXT],
    [{ host: "proxy\u0001" }, INVALID_HOST_TEXT],
    ...["/", "?", "#", "@", "\\"].map((char): [Partial<ProxyConfig>, string] => [
      { host: `a${char}b` },
      INVALID_HOST_TEXT,
    ]),
    [{ port: 0 }, INVALID_PORT_TEXT],
    [{ port: 65536 }, INVALID_PORT_TEXT],
    [{ port: 80.5 }, INVALID_PORT_TEXT],
    [{ host: "", port: 0 }, INVALID_HOST_TEXT],
  ])("%j gives %j", (change, expected) => {
    expect(proxyValidationError({ ...base, ...change })).toBe(expected);
  });
});

describe("the status after a failed save", () => {
  const refused =
    "Proxy parolası anahtarlığa kaydedilemedi: The name org.freedesktop.secrets was not provided";
  it.each([
    [new Error(INVALID_HOST_TEXT), "en", INVALID_HOST_TEXT],
    [
      refused,
      "en",
      "The proxy password could not be kept in the system keyring. Save without a password, or unlock the keyring and try again.",
    ],
    [
      refused,
      "tr",
      "Proxy parolası sistem anahtarlığına kaydedilemedi. Parolasız kaydedebilir ya da anahtarlığı açıp yeniden deneyebilirsin.",
    ],
    [
      refused,
      "de",
      "The proxy password could not be kept in the system keyring. Save without a password, or unlock the keyring and try again.",
    ],
    ["Proxy ayarı yazılamadı: Permission denied", "en", SAVE_FAILED_TEXT],
    [`x ${refused}`, "en", SAVE_FAILED_TEXT],
    [undefined, "tr", SAVE_FAILED_TEXT],
  ])("%j in %s", (error, lang, expected) => {
    expect(saveFailureText(error, lang)).toBe(expected);
  });
});
