import { describe, expect, it } from "vitest";
import { ApiError, friendlyErrorText, isAuthFailure, SessionRequestBoundaryError } from "./errors";

describe("friendlyErrorText", () => {
  it.each([
    [new ApiError("Çok fazla deneme", 429, "rate_limited", 30), "Çok fazla deneme (30 sn)"],
    [
      new ApiError("invalid byte sequence for encoding UTF8: 0x00", 400),
      "Metin geçersiz karakter içeriyor. Tekrar dene.",
    ],
    [new ApiError("ERROR 22021", 500), "Metin geçersiz karakter içeriyor. Tekrar dene."],
    [new ApiError("", 400), "yedek metin"],
    [new SessionRequestBoundaryError("session_changed"), "Hesap veya cihaz değişti; eski işlem iptal edildi"],
    ["düz metin", "yedek metin"],
    [null, "yedek metin"],
  ])("shows %o as %s", (error, text) => {
    expect(friendlyErrorText(error, "yedek metin")).toBe(text);
  });

  it.each([
    [{ status: 401 }, true],
    [new ApiError("x", 403), true],
    [new ApiError("x", 404), false],
    [null, false],
  ])("treats %o as an authentication failure: %s", (error, expected) => {
    expect(isAuthFailure(error)).toBe(expected);
  });
});
