import { describe, expect, it } from "vitest";
import { ApiError, networkError } from "../api/errors";
import en from "./dictionaries/en.base.json";
import { errorText } from "./errorTexts";
import { KeyedError } from "./keyedError";
import { translate } from "./translate";

const dictionaries = { en } as Record<string, Record<string, string>>;
const inLanguage = (lang: string) => (key: string, params?: Record<string, string | number>) =>
  translate({ base: dictionaries, overlay: {} }, lang, key, params);

describe("the text of a failed request", () => {
  it.each<[string, unknown, string]>([
    [
      "a known code",
      new ApiError("Kullanıcı adı veya şifre hatalı", 401, "invalid_credentials"),
      "Wrong username or password",
    ],
    [
      "a known code with a wait",
      new ApiError("Çok fazla istek", 429, "rate_limited", 30),
      "Too many requests. Wait a little and try again. (30 s)",
    ],
    ["no reply at all", networkError(), "Cannot reach the server. Check your connection and try again."],
    ["an unknown code", new ApiError("Sunucu metni", 400, "something_new"), "Sunucu metni"],
    ["a keyed text", new KeyedError("user.loginFailed"), "Sign-in failed"],
    [
      "a keyed text over a known code",
      Object.assign(new ApiError("Kullanıcı adı veya şifre hatalı", 401, "invalid_credentials"), {
        textKey: "user.loginFailed",
      }),
      "Sign-in failed",
    ],
    ["no message and no known code", new ApiError("", 500), "Sign-in failed"],
    ["not an error", "nothing", "Sign-in failed"],
  ])("%s", (_case, error, text) => {
    expect(errorText(error, inLanguage("en"), "user.loginFailed")).toBe(text);
  });
});
