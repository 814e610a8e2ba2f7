import { afterEach, describe, expect, it, vi } from "vitest";
import type { ApiSession } from "../session";
import { type ServiceApi, serviceApi } from ".";

const session: ApiSession = { access_token: "tok", user: { id: "u1" }, device_id: "d1" };

interface SentRequest {
  method: string;
  path: string;
  body: unknown;
  headers: Headers;
}

function recordingApi(reply: () => Response = () => new Response("{}")) {
  const sent: SentRequest[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const parsed = new URL(url, "https://zelk.example/");
      const body = typeof init.body === "string" ? JSON.parse(init.body) : init.body;
      sent.push({
        method: init.method ?? "GET",
        path: parsed.pathname + parsed.search,
        body,
        headers: new Headers(init.headers),
      });
      return reply();
    }),
  );
  return { api: serviceApi(session, { loadStoredSession: () => session }), sent };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("catalogue paths and bodies", () => {
  it.each<[string, (api: ServiceApi) => Promise<unknown>, string, string, unknown?]>([
    ["encodes free-text segments", (api) => api.stickerPack("a/b c"), "GET", "/v1/sticker-packs/a%2Fb%20c"],
    ["encodes queries", (api) => api.searchUsers("ç&q=1#"), "GET", "/v1/users/search?q=%C3%A7%26q%3D1%23"],
    [
      "encodes both conversation and message for transcription",
      (api) => api.transcribeVoice("c 1", "m/2"),
      "POST",
      "/v1/conversations/c%201/messages/m%2F2/transcribe",
      {},
    ],
    [
      "inserts ids unchanged",
      (api) => api.removeMember("c-1", "u-2", true),
      "DELETE",
      "/v1/conversations/c-1/members/u-2?ban=1",
    ],
    [
      "rotates an invite only when asked",
      (api) => api.rotateInvite("c-1", true),
      "POST",
      "/v1/conversations/c-1/invite?rotate=1",
    ],
    [
      "asks for no new invite otherwise",
      (api) => api.rotateInvite("c-1"),
      "POST",
      "/v1/conversations/c-1/invite",
    ],
    [
      "sends an empty phone list",
      (api) => api.lookupPhones([]),
      "POST",
      "/v1/contacts/lookup",
      { phones: [] },
    ],
    [
      "asks two weeks of statistics for today",
      (api) => api.adminStats({ timeZone: "Europe/Berlin" }),
      "GET",
      "/v1/admin/stats?range=today&days=14&tz=Europe%2FBerlin",
    ],
    [
      "pages older messages",
      (api) => api.messages("c-1", 40),
      "GET",
      "/v1/conversations/c-1/messages?before_seq=40",
    ],
    ["unstars with DELETE", (api) => api.setStar("m-1", false), "DELETE", "/v1/messages/m-1/star"],
  ])("%s", async (_, run, method, path, body) => {
    const { api, sent } = recordingApi();
    await run(api);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ method, path });
    if (body !== undefined) expect(sent[0]?.body).toEqual(body);
    expect(sent[0]?.headers.get("Authorization")).toBe("Bearer tok");
  });

  it("cuts a draft to 4096 characters without splitting a surrogate pair", async () => {
    const { api, sent } = recordingApi();
    await api.putDraft("c-1", "x".repeat(5000));
    await api.putDraft("c-1", `${"x".repeat(4095)}😀tail`);
    expect(sent.map((request) => (request.body as { body: string }).body.length)).toEqual([4096, 4095]);
  });

  it.each([["a/b"], ["a?b"], ["a#b"], ["a%2Fb"], [".."], ["a..b"], ["."], [""], ["a\\b"]])(
    "refuses the id %j without sending anything",
    async (id) => {
      const { api, sent } = recordingApi();
      await expect(api.conversation(id)).rejects.toMatchObject({ name: "ApiError", code: "invalid_id" });
      await expect(api.revokeDevice(id)).rejects.toMatchObject({ name: "ApiError" });
      expect(sent).toHaveLength(0);
    },
  );

  it.each([[".."], ["."], [""]])(
    "refuses the free-text segment %j that would change the path",
    async (pack) => {
      const { api, sent } = recordingApi();
      await expect(api.deleteStickerPack(pack)).rejects.toMatchObject({ code: "invalid_id" });
      expect(sent).toHaveLength(0);
    },
  );
});

describe("avatar upload", () => {
  it.each([31, 3_000_001])("refuses a picture of %i bytes before any request", async (size) => {
    const { api, sent } = recordingApi();
    await expect(api.setAvatar(new Blob([new Uint8Array(size)]))).rejects.toThrow(
      "Fotoğraf boyutu uygun değil",
    );
    expect(sent).toHaveLength(0);
  });

  it("repeats once after a network failure, then reports the dropped connection", async () => {
    vi.useFakeTimers();
    const fetchMock = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    });
    vi.stubGlobal("fetch", fetchMock);
    const api = serviceApi(session, { loadStoredSession: () => session });
    const outcome = api
      .setAvatar(new Blob([new Uint8Array(64)], { type: "image/png" }))
      .catch((e: Error) => e);
    await vi.advanceTimersByTimeAsync(499);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(((await outcome) as Error).message).toBe("Bağlantı koptu — tekrar dene");
    expect(fetchMock).toHaveBeenCalledTimes(2);
    const headers = new Headers((fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1].headers);
    expect(headers.get("Content-Type")).toBe("image/png");
    vi.useRealTimers();
  });
});
