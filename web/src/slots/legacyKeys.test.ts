import { describe, expect, it } from "vitest";
import { migrateLegacyKeys } from "./legacyKeys";
import { memoryStorage } from "./testing/memoryStorage";

describe("legacy key migration", () => {
  it.each([
    ["moves an old key when the new one is absent", { "brontavel.favs": '["a"]' }, { "zelk.favs": '["a"]' }],
    [
      "concatenates arrays, old first",
      { "brontavel.favs": '["a"]', "zelk.favs": '["b"]' },
      { "zelk.favs": '["a","b"]' },
    ],
    [
      "unites objects with the new fields winning",
      { "brontavel.favs": '{"x":1,"y":1}', "zelk.favs": '{"y":2}' },
      { "zelk.favs": '{"x":1,"y":2}' },
    ],
    [
      "keeps the new value for unparsable text",
      { "brontavel.favs": "{bad", "zelk.favs": '["b"]' },
      { "zelk.favs": '["b"]' },
    ],
    [
      "keeps the new value when the kinds differ",
      { "brontavel.favs": '["a"]', "zelk.favs": '{"y":2}' },
      { "zelk.favs": '{"y":2}' },
    ],
    [
      "drops an old session when a new one exists",
      { "brontavel.session": '{"user":"old"}', "zelk.session": '{"user":"new"}' },
      { "zelk.session": '{"user":"new"}' },
    ],
    [
      "merges the pending-logout queues",
      {
        "brontavel.pendingLogouts.v1": '[{"refreshToken":"a"}]',
        "zelk.pendingLogouts.v1": '[{"refreshToken":"b"}]',
      },
      { "zelk.pendingLogouts.v1": '[{"refreshToken":"a"},{"refreshToken":"b"}]' },
    ],
    ["leaves unrelated keys alone", { "zelk.theme": "classic" }, { "zelk.theme": "classic" }],
  ])("%s", (_case, before, after) => {
    const storage = memoryStorage(before);
    migrateLegacyKeys(storage);
    expect(Object.fromEntries(storage.data)).toEqual(after);
  });

  it("goes on with the other rows when one fails", () => {
    const storage = memoryStorage({ "brontavel.session": "{}", "brontavel.favs": '["a"]' });
    const failing = {
      ...storage,
      getItem: (key: string) => {
        if (key === "brontavel.session") throw new Error("denied");
        return storage.getItem(key);
      },
    };
    migrateLegacyKeys(failing);
    expect(Object.fromEntries(storage.data)).toEqual({ "brontavel.session": "{}", "zelk.favs": '["a"]' });
  });
});
