import { describe, expect, it } from "vitest";
import { builtInTranslator } from "../../i18n/builtInDictionaries";
import { KeyedError } from "../../i18n/keyedError";
import {
  INVALID_HOST_KEY,
  INVALID_PORT_KEY,
  normaliseProxyConfig,
  type ProxyConfig,
  portFieldText,
  proxyValidationKey,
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
    [{ host: "" }, INVALID_HOST_KEY],
    [{ host: "proxy example" }, INVALID_HOST_KEY],
    [{ host: "proxy\u00a0example" }, INVALID_HOST_KEY],
    [{ host: "proxy\u007f" }, INVALID_HOST_KEY],
    [{ host: "proxy\u0001" }, INVALID_HOST_KEY],
    ...["/", "?", "#", "@", "\\"].map((char): [Partial<ProxyConfig>, string] => [
      { host: `a${char}b` },
      INVALID_HOST_KEY,
    ]),
    [{ port: 0 }, INVALID_PORT_KEY],
    [{ port: 65536 }, INVALID_PORT_KEY],
    [{ port: 80.5 }, INVALID_PORT_KEY],
    [{ host: "", port: 0 }, INVALID_HOST_KEY],
  ])("%j gives %j", (change, expected) => {
    expect(proxyValidationKey({ ...base, ...change })).toBe(expected);
  });
});

describe("the status after a failed save", () => {
  const refused =
    "Proxy parolası anahtarlığa kaydedilemedi: The name org.freedesktop.secrets was not provided";
  const keyringEn =
    "The proxy password could not be kept in the system keyring. Save without a password, or unlock the keyring and try again.";
  const keyringTr =
    "Proxy parolası sistem anahtarlığına kaydedilemedi. Parolasız kaydedebilir ya da anahtarlığı açıp yeniden deneyebilirsin.";
  it.each([
    [new KeyedError(INVALID_HOST_KEY), "en", "The proxy server address is not valid"],
    [new KeyedError(INVALID_HOST_KEY), "tr", "Proxy sunucu adresi geçersiz"],
    [new KeyedError(INVALID_PORT_KEY), "en", "The proxy port must be between 1 and 65535"],
    [new KeyedError(INVALID_PORT_KEY), "tr", "Proxy portu 1-65535 arasında olmalıdır"],
    [refused, "en", keyringEn],
    [refused, "tr", keyringTr],
    // A pack language has no text of its own for these keys and reads the English one.
    [refused, "de", keyringEn],
    ["Proxy ayarı yazılamadı: Permission denied", "en", "The proxy could not be saved"],
    ["Proxy ayarı yazılamadı: Permission denied", "tr", "Proxy kaydedilemedi"],
    [`x ${refused}`, "en", "The proxy could not be saved"],
    [undefined, "tr", "Proxy kaydedilemedi"],
  ])("%j in %s", (error, lang, expected) => {
    expect(saveFailureText(error, builtInTranslator(lang))).toBe(expected);
  });
});
