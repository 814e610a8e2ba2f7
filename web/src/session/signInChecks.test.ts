import { afterEach, describe, expect, it, vi } from "vitest";
import { fromCanonicalBase64Url, toBase64Url } from "../bytes";
import { builtInTranslator } from "../i18n/builtInDictionaries";
import { errorText } from "../i18n/errorTexts";
import { KeyedError } from "../i18n/keyedError";
import { withDevCodeOnlyInDevelopment } from "./devCode";
import { approveLinkCode, linkReplyTrusted, parseLinkPayload } from "./deviceLink";
import { identityProviderCall, providerError } from "./identityProvider";
import { passkeyErrorText } from "./passkeys";
import { isValidPassword, isValidRecoveryCode, normaliseRecoveryCode } from "./passwordSignIn";

afterEach(() => vi.unstubAllGlobals());

const inTurkish = builtInTranslator("tr");
/** What a Turkish screen shows for a failure. */
const turkishText = (error: unknown) => errorText(error, inTurkish, "unknown.key");

describe("identity provider failures", () => {
  it.each([
    [
      400,
      "TOO_MANY_ATTEMPTS_TRY_LATER",
      "TOO_MANY_ATTEMPTS_TRY_LATER",
      "Çok fazla SMS denemesi. Biraz sonra tekrar dene.",
    ],
    [
      400,
      "CAPTCHA_CHECK_FAILED : token",
      "CAPTCHA_CHECK_FAILED",
      "Google doğrulaması başarısız. Kutuyu yeniden işaretle.",
    ],
    [
      400,
      "INVALID_PHONE_NUMBER : TOO_SHORT",
      "INVALID_PHONE_NUMBER",
      "Geçerli bir telefon numarası gir (örnek +905xxxxxxxxx).",
    ],
    [400, "INVALID_CODE more text", "INVALID_CODE", "Kod yanlış veya süresi doldu."],
    [400, "INVALID_VERIFICATION_CODE", "INVALID_VERIFICATION_CODE", "Kod yanlış veya süresi doldu."],
    [400, "SESSION_EXPIRED", "SESSION_EXPIRED", "Kod yanlış veya süresi doldu."],
    [400, "CODE_EXPIRED", "CODE_EXPIRED", "Kod yanlış veya süresi doldu."],
    [400, "OPERATION_NOT_ALLOWED", "OPERATION_NOT_ALLOWED", "Bu ülkeye SMS gönderimi kapalı."],
    [
      400,
      "OPERATION_NOT_ALLOWED_HERE",
      "OPERATION_NOT_ALLOWED_HERE",
      "SMS gönderilemedi (OPERATION_NOT_ALLOWED_HERE). Biraz sonra tekrar dene.",
    ],
    // The first match wins: a code naming both a captcha and too many attempts reads as the latter.
    [429, "TOO_MANY_CAPTCHA", "TOO_MANY_CAPTCHA", "Çok fazla SMS denemesi. Biraz sonra tekrar dene."],
    [400, "", "HTTP_400", "SMS gönderilemedi (HTTP_400). Biraz sonra tekrar dene."],
    [503, "backend error", "HTTP_503", "SMS gönderilemedi (HTTP_503). Biraz sonra tekrar dene."],
    [500, undefined, "HTTP_500", "SMS gönderilemedi (HTTP_500). Biraz sonra tekrar dene."],
  ])("%i %j → %s", (status, message, code, text) => {
    const error = providerError(status, message);
    expect({ status: error.status, code: error.code, text: turkishText(error) }).toEqual({
      status,
      code,
      text,
    });
  });

  it.each([
    [
      "a refused connection",
      () => Promise.reject(new TypeError("failed")),
      0,
      "network_error",
      "Google'a ulaşılamıyor. Bağlantını kontrol edip tekrar dene.",
    ],
    [
      "an error reply",
      async () => new Response(JSON.stringify({ error: { message: "INVALID_CODE" } }), { status: 400 }),
      400,
      "INVALID_CODE",
      "Kod yanlış veya süresi doldu.",
    ],
    [
      "an unparsable success",
      async () => new Response("<html>", { status: 200 }),
      200,
      "HTTP_200",
      undefined,
    ],
  ])("a call that meets %s fails with the mapped error", async (_, reply, status, code, text) => {
    vi.stubGlobal("fetch", vi.fn(reply));
    const failure = await identityProviderCall("sendVerificationCode", {}).catch((error: unknown) => error);
    expect(failure).toMatchObject({ status, code });
    if (text) expect(turkishText(failure)).toBe(text);
  });
});

describe("password and recovery code rules", () => {
  it.each([
    ["7 ASCII letters", "a".repeat(7), false],
    ["8 ASCII letters", "a".repeat(8), true],
    ["72 ASCII letters", "a".repeat(72), true],
    ["73 ASCII letters", "a".repeat(73), false],
    ["4 two-byte letters (8 bytes)", "ğ".repeat(4), true],
    ["36 two-byte letters (72 bytes)", "ş".repeat(36), true],
    ["37 two-byte letters (74 bytes)", "ş".repeat(37), false],
    ["2 four-byte emoji (8 bytes, 4 UTF-16 units)", "😀😀", true],
    ["18 emoji plus one letter (73 bytes)", `${"😀".repeat(18)}a`, false],
  ])("%s → %s", (_, password, valid) => {
    expect(isValidPassword(password)).toBe(valid);
  });

  const code = "0123456789abcdef0123456789abcdef";
  it.each([
    ["32 lower-case hex digits", code, true],
    ["blanks and capitals", `  ${code.toUpperCase()}\n`, true],
    ["31 characters", code.slice(1), false],
    ["33 characters", `${code}0`, false],
    ["a letter beyond f", `${code.slice(1)}g`, false],
    ["a blank inside", `${code.slice(0, 16)} ${code.slice(17)}`, false],
  ])("recovery code with %s → %s", (_, text, valid) => {
    expect(isValidRecoveryCode(text)).toBe(valid);
  });

  it("normalises a recovery code by trimming and lower-casing", () => {
    expect(normaliseRecoveryCode("  AbC1 ")).toBe("abc1");
  });
});

describe("QR device link", () => {
  const key = `${"A".repeat(43)}=`;
  const approved = { status: "approved", key_mode: "device-local-v1", identity_pubkey: key };

  it.each([
    ["a reply for our key under device-local-v1", approved, key, true],
    ["an empty identity_priv member", { ...approved, identity_priv: "" }, key, false],
    ["an identity_priv member set to null", { ...approved, identity_priv: null }, key, false],
    ["another key mode", { ...approved, key_mode: "transfer-v0" }, key, false],
    ["a missing key mode", { status: "approved", identity_pubkey: key }, key, false],
    ["another device's key", { ...approved, identity_pubkey: `${"B".repeat(43)}=` }, key, false],
    ["our key being empty", { ...approved, identity_pubkey: "" }, "", false],
    ["no reply", null, key, false],
  ])("%s → %s", (_, reply, ours, trusted) => {
    expect(linkReplyTrusted(reply, ours)).toBe(trusted);
  });

  it.each([
    [
      "a link id without the UUID shape",
      "not-a-uuid",
      "secret",
      key,
      "Geçerli cihaz bağlama karekodu gerekiyor.",
    ],
    [
      "an empty secret",
      "0F8E2C1A-9B7D-4E3F-8A6B-5C4D3E2F1A0B",
      "",
      key,
      "İki cihazda da uygulamayı güncelle ve yeni karekod oluştur.",
    ],
    [
      "a short key",
      "0f8e2c1a-9b7d-4e3f-8a6b-5c4d3e2f1a0b",
      "s",
      "A".repeat(44),
      "İki cihazda da uygulamayı güncelle ve yeni karekod oluştur.",
    ],
    [
      "a url-safe key",
      "0f8e2c1a-9b7d-4e3f-8a6b-5c4d3e2f1a0b",
      "s",
      `${"-".repeat(43)}=`,
      "İki cihazda da uygulamayı güncelle ve yeni karekod oluştur.",
    ],
  ])("approval with %s is refused before any request", async (_, id, secret, pk, text) => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    const failure = await approveLinkCode("token", id, secret, pk).catch((error: unknown) => error);
    expect(turkishText(failure)).toBe(text);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("reads a scanned payload whole or as its query, with either secret name", () => {
    const id = "0f8e2c1a-9b7d-4e3f-8a6b-5c4d3e2f1a0b";
    const pk = "ab+/cd=";
    const expected = { id, secret: "s e", identityPubkey: pk };
    expect(parseLinkPayload(`zelk://link?id=${id}&s=s%20e&pk=${encodeURIComponent(pk)}`)).toEqual(expected);
    expect(parseLinkPayload(`id=${id}&secret=s%20e&pk=${encodeURIComponent(pk)}`)).toEqual(expected);
  });
});

describe("development codes", () => {
  it.each<[boolean, Record<string, unknown>, object]>([
    [true, { phone: "+90", dev_code: "123456" }, { phone: "+90", dev_code: "123456" }],
    [false, { phone: "+90", dev_code: "123456" }, { phone: "+90" }],
    [false, { ok: true }, { ok: true }],
  ])("a development build %s keeps %j as %j", (development, reply, expected) => {
    expect(withDevCodeOnlyInDevelopment(reply, development)).toEqual(expected);
  });
});

describe("passkeys", () => {
  it.each([
    ["a cancel", new DOMException("x", "NotAllowedError"), ""],
    ["an abort", new DOMException("x", "AbortError"), ""],
    [
      "an existing passkey",
      new DOMException("x", "InvalidStateError"),
      "Bu cihazda bu hesap için zaten bir passkey var.",
    ],
    [
      "a refused address",
      new DOMException("x", "SecurityError"),
      "Bu tarayıcı veya adres passkey'i desteklemiyor.",
    ],
    [
      "no support",
      new DOMException("x", "NotSupportedError"),
      "Bu tarayıcı veya adres passkey'i desteklemiyor.",
    ],
    [
      "another platform exception",
      new DOMException("x", "UnknownError"),
      "Passkey işlemi tamamlanamadı. Yeniden dene.",
    ],
    ["an error with a message", new Error("Sunucu metni"), "Sunucu metni"],
    ["no passkey chosen", new KeyedError("passkey.noneChosen"), "Passkey seçilmedi"],
    ["an error without one", new Error(""), "Passkey işlemi tamamlanamadı."],
    ["a thrown text", "boom", "Passkey işlemi tamamlanamadı."],
  ])("%s reads %j", (_, error, text) => {
    expect(passkeyErrorText(error, inTurkish)).toBe(text);
  });

  it.each([[[]], [[0xfb]], [[0xfb, 0xff]], [[0xfb, 0xff, 0xbf]], [[1, 2, 3, 4, 5, 250, 251, 252]]])(
    "base64url round-trips %j without padding or +/",
    (bytes) => {
      const text = toBase64Url(new Uint8Array(bytes));
      expect(text).not.toMatch(/[+/=]/);
      expect([...fromCanonicalBase64Url(text)]).toEqual(bytes);
    },
  );
});

describe("sign-in failures on an English screen", () => {
  const inEnglish = builtInTranslator("en");
  const shown = (error: unknown) => errorText(error, inEnglish, "unknown.key");
  const shownForPasskey = (error: unknown) => passkeyErrorText(error, inEnglish);
  const uuid = "0f8e2c1a-9b7d-4e3f-8a6b-5c4d3e2f1a0b";
  it.each<[string, () => unknown, (error: unknown) => string, string]>([
    [
      "too many SMS",
      () => providerError(400, "TOO_MANY_ATTEMPTS_TRY_LATER"),
      shown,
      "Too many SMS attempts. Try again a little later.",
    ],
    [
      "a failed captcha",
      () => providerError(400, "CAPTCHA_CHECK_FAILED"),
      shown,
      "Google verification failed. Tick the box again.",
    ],
    [
      "a bad number",
      () => providerError(400, "INVALID_PHONE_NUMBER"),
      shown,
      "Enter a valid phone number (for example +905xxxxxxxxx).",
    ],
    ["a wrong code", () => providerError(400, "SESSION_EXPIRED"), shown, "The code is wrong or has expired."],
    [
      "a closed country",
      () => providerError(400, "OPERATION_NOT_ALLOWED"),
      shown,
      "SMS to this country is turned off.",
    ],
    [
      "an unknown provider failure",
      () => providerError(503, undefined),
      shown,
      "The SMS could not be sent (HTTP_503). Try again a little later.",
    ],
    [
      "an unreachable provider",
      () => {
        vi.stubGlobal(
          "fetch",
          vi.fn(() => Promise.reject(new TypeError("failed"))),
        );
        return identityProviderCall("sendVerificationCode", {}).catch((error: unknown) => error);
      },
      shown,
      "Cannot reach Google. Check your connection and try again.",
    ],
    [
      "a malformed link id",
      () => approveLinkCode("token", "nope", "s", `${"A".repeat(43)}=`).catch((error: unknown) => error),
      shown,
      "A valid device linking QR code is needed.",
    ],
    [
      "a link without its key",
      () => approveLinkCode("token", uuid, "s", "").catch((error: unknown) => error),
      shown,
      "Update the app on both devices and create a new QR code.",
    ],
    [
      "an existing passkey",
      () => new DOMException("x", "InvalidStateError"),
      shownForPasskey,
      "This device already has a passkey for this account.",
    ],
    [
      "no passkey support",
      () => new DOMException("x", "NotSupportedError"),
      shownForPasskey,
      "This browser or address does not support passkeys.",
    ],
    [
      "another platform exception",
      () => new DOMException("x", "UnknownError"),
      shownForPasskey,
      "The passkey action could not be completed. Try again.",
    ],
    [
      "no passkey chosen",
      () => new KeyedError("passkey.noneChosen"),
      shownForPasskey,
      "No passkey was chosen",
    ],
    ["a thrown text", () => "boom", shownForPasskey, "The passkey action could not be completed."],
  ])("%s", async (_, fail, show, text) => {
    expect(show(await fail())).toBe(text);
  });
});
