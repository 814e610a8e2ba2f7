import { randomUUID } from "node:crypto";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { decodeFrame, type Frame } from "../src/api/live/frameCodec";
import type { Session } from "../src/session/sessionRecord";
import { launchDevices, openDevice, serviceCall, testSession, uniqueName } from "./authHelpers";

interface WatchedSocket {
  url: string;
  sent: Frame[];
  received: Frame[];
  closed: boolean;
}

const readFrame = (payload: string | Buffer): Frame =>
  typeof payload === "string" ? JSON.parse(payload) : decodeFrame(new Uint8Array(payload));

/** Every socket the page opens, with the frames that went each way. */
function watchSockets(page: Page): WatchedSocket[] {
  const sockets: WatchedSocket[] = [];
  page.on("websocket", (socket) => {
    const watched: WatchedSocket = { url: socket.url(), sent: [], received: [], closed: false };
    socket.on("close", () => {
      watched.closed = true;
    });
    sockets.push(watched);
    socket.on("framesent", ({ payload }) => watched.sent.push(readFrame(payload)));
    socket.on("framereceived", ({ payload }) => watched.received.push(readFrame(payload)));
  });
  return sockets;
}

const typesOf = (frames: Frame[]) => frames.map((frame) => frame.type);

let browser: Browser;
beforeAll(async () => {
  browser = await launchDevices();
});
afterAll(() => browser.close());

const pages: Page[] = [];
afterEach(async () => {
  await serviceCall("/v1/test/ws/ticket", { status: null });
  for (const page of pages.splice(0)) await page.context().close();
});

interface DeviceSetUp {
  /** Fake timers in the page, moved on by the test (time still flows). */
  clock?: boolean;
  storage?: Record<string, string>;
}

/** The web client signed in with `session` on a device of its own, and the sockets it opens. */
async function signedInDevice(session: Session, setUp: DeviceSetUp = {}) {
  let sockets: WatchedSocket[] = [];
  const { page } = await openDevice(browser, {
    prepare: async (page) => {
      pages.push(page);
      if (setUp.clock) await page.clock.install();
      sockets = watchSockets(page);
      // Only before the first start: the client refreshes the session and stores the new one.
      await page.addInitScript(
        (entries) => {
          if (localStorage.getItem("zelk.session")) return;
          for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
        },
        { ...setUp.storage, "zelk.session": JSON.stringify(session) },
      );
    },
  });
  return { page, sockets };
}

/** Waits until the page's socket number `index` has been greeted by the service. */
async function greeted(sockets: WatchedSocket[], index = 0): Promise<WatchedSocket> {
  // The first signed-in start of a profile makes its device keys: on a busy machine that takes seconds.
  await expect
    .poll(() => typesOf(sockets[index]?.received ?? []).includes("hello.ok"), { timeout: 30_000 })
    .toBe(true);
  return sockets[index] as WatchedSocket;
}

const lastUpgrade = () => serviceCall<{ ticket: boolean; protocols: string[] }>("/v1/test/ws/last");

describe("the main screen's live connection", () => {
  it("opens with a single-use ticket and the binary sub-protocol only", async () => {
    const session = await testSession(uniqueName("live"));
    const { sockets } = await signedInDevice(session);
    const socket = await greeted(sockets);
    expect(socket.url).toMatch(/\/v1\/ws\?ticket=[^&]+$/);
    expect(await lastUpgrade()).toEqual({ ticket: true, protocols: ["zelk.pb"] });
  });

  it("opens a new socket with a new ticket after the service drops it", async () => {
    const session = await testSession(uniqueName("live"));
    const { sockets } = await signedInDevice(session);
    await greeted(sockets);
    expect(await serviceCall("/v1/test/ws/drop", { user_id: session.user.id })).toEqual({ dropped: 1 });
    const second = await greeted(sockets, 1);
    expect(second.url).not.toBe(sockets[0]?.url);
  });

  it("gives up on a socket whose ping goes unanswered for 45 s and opens another", async () => {
    const session = await testSession(uniqueName("live"));
    const { page, sockets } = await signedInDevice(session, { clock: true });
    const first = await greeted(sockets);
    await serviceCall("/v1/test/ws/pings", { user_id: session.user.id, answer: false });
    await page.clock.fastForward(25_000);
    await expect.poll(() => typesOf(first.sent)).toContain("ping");
    await page.clock.fastForward(44_000);
    expect(sockets).toHaveLength(1);
    await serviceCall("/v1/test/ws/pings", { user_id: session.user.id, answer: true });
    await page.clock.fastForward(1_000);
    await page.clock.fastForward(2_000);
    await greeted(sockets, 1);
  });

  it("holds a message during a flood wait and sends it when the wait ends", async () => {
    const session = await testSession(uniqueName("live"));
    const peer = await testSession(uniqueName("peer"));
    const { conversation } = await serviceCall<{ conversation: { id: string } }>(
      "/v1/conversations/direct",
      { user_id: peer.user.id },
      { token: session.access_token },
    );
    const id = randomUUID();
    const frame = {
      v: 1,
      type: "msg.send",
      id,
      payload: { conversation_id: conversation.id, kind: "text", body: "merhaba" },
    };
    const outboxKey = `zelk.outbox.v1.${session.user.id}`;
    await serviceCall("/v1/test/ws/flood", { user_id: session.user.id, retry_after: 600 });
    const { page, sockets } = await signedInDevice(session, {
      clock: true,
      storage: { [outboxKey]: JSON.stringify([{ frame }]) },
    });
    const socket = await greeted(sockets);
    await expect.poll(() => typesOf(socket.received)).toContain("flood.wait");
    await page.clock.fastForward(590_000);
    // Runs every timer due in the next second (a flush included), then waits for the page's events.
    await page.clock.runFor(1_000);
    await page.evaluate(() => undefined);
    expect(typesOf(socket.sent).filter((type) => type === "msg.send")).toHaveLength(1);
    await page.clock.fastForward(10_000);
    await expect
      .poll(() => socket.received.some((received) => received.type === "msg.ok" && received.id === id))
      .toBe(true);
    expect(typesOf(socket.sent).filter((type) => type === "msg.send")).toHaveLength(2);
    await expect.poll(() => page.evaluate((key) => localStorage.getItem(key), outboxKey)).toBe("[]");
  });

  it("never puts the token in the sub-protocol when the ticket request fails, and shows the offline banner", async () => {
    await serviceCall("/v1/test/ws/ticket", { status: 500 });
    const session = await testSession(uniqueName("live"));
    const ticketReplies: number[] = [];
    const { page, sockets } = await signedInDevice(session, { clock: true });
    page.on("response", (response) => {
      if (response.url().endsWith("/v1/ws/ticket")) ticketReplies.push(response.status());
    });
    await expect.poll(() => ticketReplies.length, { timeout: 30_000 }).toBeGreaterThan(0);
    await page.clock.fastForward(5_000);
    await expect.poll(() => ticketReplies.length).toBeGreaterThan(1);
    await expect.poll(() => page.getByRole("status").textContent()).toContain("Offline — reconnecting.");
    expect(ticketReplies.every((status) => status === 500)).toBe(true);
    expect(sockets).toHaveLength(0);

    await serviceCall("/v1/test/ws/ticket", { status: null });
    await page.clock.fastForward(15_000);
    await greeted(sockets);
    expect(await lastUpgrade()).toEqual({ ticket: true, protocols: ["zelk.pb"] });
    await expect.poll(() => page.getByRole("status").textContent()).toBe("");
  });

  it("sends the token as a sub-protocol only to a service without tickets", async () => {
    await serviceCall("/v1/test/ws/ticket", { status: 404 });
    const session = await testSession(uniqueName("live"));
    const { sockets } = await signedInDevice(session);
    const socket = await greeted(sockets);
    expect(socket.url).toMatch(/\/v1\/ws$/);
    expect(await lastUpgrade()).toEqual({ ticket: false, protocols: ["zelk.pb", "zelk.jwt.…"] });
  });

  it("closes its socket at sign-out and asks for no ticket after it", async () => {
    const session = await testSession(uniqueName("live"));
    const { page, sockets } = await signedInDevice(session, { clock: true });
    let ticketRequests = 0;
    page.on("request", (request) => {
      if (request.url().endsWith("/v1/ws/ticket")) ticketRequests += 1;
    });
    await greeted(sockets);
    await page.getByRole("button", { name: "Log out", exact: true }).click();
    await page.locator(".auth").waitFor();
    const before = ticketRequests;
    // Longer than any back-off: a connection left behind would have asked for a ticket by now.
    await page.clock.runFor(20_000);
    await page.evaluate(() => undefined);
    expect([ticketRequests, sockets.length, sockets[0]?.closed]).toEqual([before, 1, true]);
  });

  it("delivers a frame to both devices of one user", async () => {
    const first = await testSession(uniqueName("live"));
    const other = await serviceCall<Omit<Session, "device_id"> & { device: { id: string } }>(
      "/v1/test/device",
      {
        user_id: first.user.id,
      },
    );
    const second: Session = { ...other, device_id: other.device.id };
    const devices = await Promise.all([signedInDevice(first), signedInDevice(second)]);
    const sockets = await Promise.all(devices.map((device) => greeted(device.sockets)));
    const payload = { conversation_id: randomUUID(), user_id: randomUUID(), on: true };
    const reply = await serviceCall("/v1/test/ws/push", {
      user_id: first.user.id,
      frame: { type: "typing", payload },
    });
    expect(reply).toEqual({ sent: 2 });
    for (const socket of sockets)
      await expect
        .poll(() => socket.received.filter((frame) => frame.type === "typing").map((frame) => frame.payload))
        .toEqual([payload]);
  });
});
