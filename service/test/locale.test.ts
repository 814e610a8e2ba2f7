import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { preferredLanguage } from "../src/locale";
import type { RunningService } from "../src/server";
import { startTestService } from "./harness";

describe("preferredLanguage", () => {
  it.each([
    ["pt-BR,pt;q=0.9,en;q=0.8", "pt-BR"],
    ["en;q=0.5, de;q=0.9, fr", "fr"],
    ["de;q=0.7, fr;q=0.7", "de"],
    ["*, ar;q=0.1", "ar"],
    ["en;q=0, tr;q=0.2", "tr"],
    ["zh_TW", "zh_TW"],
    ["', drop table;--", ""],
    ["", ""],
    [undefined, ""],
  ])("%j gives %j", (header, expected) => {
    expect(preferredLanguage(header)).toBe(expected);
  });
});

describe("GET /v1/locale", () => {
  let service: RunningService;
  beforeAll(async () => {
    service = await startTestService();
  });
  afterAll(() => service.close());

  it("answers without authentication from the Accept-Language header", async () => {
    const reply = await fetch(`${service.url}/v1/locale`, {
      headers: { "Accept-Language": "ru-RU,ru;q=0.9" },
    });
    expect(reply.status).toBe(200);
    expect(await reply.json()).toEqual({ language: "ru-RU" });
  });
});
