import { describe, expect, it } from "vitest";
import { isServiceUrl, resolveServiceUrl, type UrlSettings, webAppUrl, webSocketUrl } from "./serviceUrl";

const browser: UrlSettings = {
  serviceOrigin: "",
  desktop: false,
  pageOrigin: "https://zelk.example",
  webAppAddress: "",
};
const desktop: UrlSettings = {
  serviceOrigin: "http://127.0.0.1:8787",
  desktop: true,
  pageOrigin: "zelk-app://localhost",
  webAppAddress: "",
};

describe("service URLs", () => {
  it.each([
    ["/v1/me", browser, "/v1/me"],
    ["/v1/me", desktop, "http://127.0.0.1:8787/v1/me"],
    ["HTTPS://other.example/x", desktop, "HTTPS://other.example/x"],
    ["//cdn.example/x", desktop, "//cdn.example/x"],
    ["blob:zelk-app://localhost/1", desktop, "blob:zelk-app://localhost/1"],
    ["data:text/plain,hi", desktop, "data:text/plain,hi"],
  ])("resolves %s", (value, settings, expected) => {
    expect(resolveServiceUrl(value, settings)).toBe(expected);
  });

  it.each([
    ["http://127.0.0.1:8787/v1/me", desktop, true],
    ["http://127.0.0.1:9999/v1/me", desktop, false],
    ["https://evil.example/v1/me", desktop, false],
    ["//evil.example/v1/me", browser, false],
    ["/v1/me", browser, true],
    ["https://zelk.example/v1/me", browser, true],
    ["data:text/plain,hi", desktop, false],
  ])("lets %s carry the token: %s", (url, settings, expected) => {
    expect(isServiceUrl(url, settings)).toBe(expected);
  });

  it("builds the live connection's URL from the service or the page", () => {
    expect(webSocketUrl(undefined, { ...desktop, serviceOrigin: "https://zelk.example" })).toBe(
      "wss://zelk.example/v1/ws",
    );
    expect(webSocketUrl(undefined, desktop)).toBe("ws://127.0.0.1:8787/v1/ws");
    expect(webSocketUrl("/v1/ws", browser)).toBe("wss://zelk.example/v1/ws");
  });

  it("builds shareable web links with the query replacing the base's", () => {
    expect(webAppUrl({ join: "abc def" }, desktop)).toBe("http://127.0.0.1:8787/web/?join=abc+def");
    expect(webAppUrl({ pack: "p1" }, browser)).toBe("https://zelk.example/?pack=p1");
    expect(webAppUrl({ pack: "p1" }, { ...browser, webAppAddress: "https://app.example/m?x=1" })).toBe(
      "https://app.example/m?pack=p1",
    );
  });
});
