// A key backup made on one device through the client's screens, restored on a new device of the same user,
// and a secret chat with a peer carried on from there. The page's own envelope and ratchet code seal and
// open the messages (a module wired like the client over the same encrypted store); the peer is a device
// run from the test; the service carries every message.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { EnvelopeConversation, EnvelopeMessage } from "../src/crypto/envelope";
import type { Session } from "../src/session/sessionRecord";
import {
  button,
  field,
  launchDevices,
  serviceCall,
  serviceOrigin,
  testSession,
  uniqueName,
} from "./authHelpers";
import { type BundledModule, bundleModule, openWithModule } from "./moduleUnderTest";
import { SecretChatClient, serviceRequest } from "./secretChatClient";

type ChatsModule = typeof import("./harness/pageSecretChats");
declare global {
  interface Window {
    chatsUnderTest?: ChatsModule;
  }
}

let browser: Browser;
let chatsCode: BundledModule;
beforeAll(async () => {
  [browser, chatsCode] = await Promise.all([
    launchDevices(),
    bundleModule("e2e/harness/pageSecretChats.ts", { singleFile: true }),
  ]);
});
afterAll(() => browser.close());

const PASSWORD = "  uzun bir yedek şifresi ";

/** A device (browser context) whose storage holds the session. */
async function deviceFor(session: Session): Promise<BrowserContext> {
  const context = await browser.newContext();
  await context.addInitScript((signedIn) => {
    if (!localStorage.getItem("zelk.session")) localStorage.setItem("zelk.session", signedIn);
    localStorage.setItem("zelk.lang", "en");
  }, JSON.stringify(session));
  return context;
}

/** The client on the device, past its sign-in steps (keys published), with the security panel open. */
async function clientWithPanel(context: BrowserContext, session: Session): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${serviceOrigin()}/web/`);
  await page.getByRole("button", { name: "Security", exact: true }).click();
  await page.getByRole("dialog").waitFor();
  await expect
    .poll(async () =>
      (
        await serviceCall<{ devices: { device_id: string }[] }>(
          `/v1/keys/${session.user.id}/devices`,
          undefined,
          { token: session.access_token },
        )
      ).devices.some((d) => d.device_id === session.device_id),
    )
    .toBe(true);
  return page;
}

const status = (page: Page) => page.getByRole("dialog").getByRole("status").last();

/** Seals a text on the page's device and posts it as that device; answers the message record. */
async function sendFromPage(page: Page, session: Session, conversationId: string, text: string) {
  const conversation = await conversationOf(session, conversationId);
  const sealed = await page.evaluate(
    ([signedIn, chat, body]) => (window.chatsUnderTest as ChatsModule).seal(signedIn, chat, body),
    [session, conversation, text] as const,
  );
  const reply = await serviceRequest(
    session.access_token,
    "POST",
    `/v1/conversations/${conversationId}/messages`,
    {
      client_id: crypto.randomUUID(),
      kind: "text",
      body: sealed.body,
      ciphertext: sealed.ciphertext ?? null,
      reply_to: "",
      ratchet_header: null,
    },
  );
  return reply.message as EnvelopeMessage;
}

async function openOnPage(page: Page, session: Session, conversationId: string, message: EnvelopeMessage) {
  const conversation = await conversationOf(session, conversationId);
  return page.evaluate(
    ([signedIn, chat, received]) => (window.chatsUnderTest as ChatsModule).open(signedIn, chat, received),
    [session, conversation, message] as const,
  );
}

async function conversationOf(session: Session, id: string): Promise<EnvelopeConversation> {
  return (await serviceRequest(session.access_token, "GET", `/v1/conversations/${id}`)).conversation;
}

/** The ratchet header of a device envelope's entry for one device. */
function headerFor(message: EnvelopeMessage, deviceId: string): { dh: string; n: number; spk_id?: number } {
  const envelope = JSON.parse(
    Buffer.from((message.ciphertext as string).slice(5), "base64").toString("utf8"),
  );
  return envelope.t[deviceId].h;
}

async function chatsPage(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  // An empty page of the client's origin: the module is then the only one writing the device's store.
  await openWithModule(page, serviceOrigin(), chatsCode, "chatsUnderTest", { blank: true });
  return page;
}

describe("backup and restore on a new device", () => {
  it("restores the keys from the service, and the first message to the peer is a fresh session", async () => {
    const bob = await SecretChatClient.create("bob");
    const alice = await testSession(uniqueName("alice"));
    const oldDevice = await deviceFor(alice);
    (await clientWithPanel(oldDevice, alice)).close();
    const chat = (
      await serviceRequest(alice.access_token, "POST", "/v1/conversations/direct", {
        user_id: bob.userId,
        secret: true,
      })
    ).conversation.id as string;

    // A conversation under way before the backup.
    let chats = await chatsPage(oldDevice);
    const sent = [await sendFromPage(chats, alice, chat, "bir")];
    expect(await bob.read(chat)).toEqual(["bir"]);
    const reply = await bob.send(chat, "iki");
    expect(await openOnPage(chats, alice, chat, reply)).toBe("iki");
    sent.push(await sendFromPage(chats, alice, chat, "üç"));
    expect(await bob.read(chat)).toEqual(["bir", "iki", "üç"]);
    const identityBefore = await chats.evaluate(() => (window.chatsUnderTest as ChatsModule).identityKey());
    await chats.close();

    const panel = await clientWithPanel(oldDevice, alice);
    await field(panel, "Backup password").fill(PASSWORD);
    await field(panel, "Confirm password").fill(PASSWORD);
    const download = panel.waitForEvent("download");
    await button(panel, "Create and upload").click();
    expect((await download).suggestedFilename()).toBe("zelk-backup.wbv1");
    await expect.poll(() => status(panel).textContent()).toBe("Encrypted backup uploaded");
    const stored = await (
      await fetch(`${serviceOrigin()}/v1/me/backup`, {
        headers: { Authorization: `Bearer ${alice.access_token}` },
      })
    ).text();
    expect(stored.startsWith('WBv1.{"v":1,"alg":"pbkdf2-sha256-chacha20poly1305","iter":600000,')).toBe(true);
    await panel.close();

    // The old device goes on sending on its chain after the backup.
    chats = await chatsPage(oldDevice);
    sent.push(await sendFromPage(chats, alice, chat, "dört"));
    await chats.close();
    expect(await bob.read(chat)).toEqual(["bir", "iki", "üç", "dört"]);

    const second = await serviceCall<{
      access_token: string;
      refresh_token: string;
      user: Session["user"];
      device: { id: string };
    }>("/v1/test/device", { user_id: alice.user.id });
    const aliceNew: Session = { ...second, device_id: second.device.id };
    const newDevice = await deviceFor(aliceNew);
    const restorer = await clientWithPanel(newDevice, aliceNew);
    // A wrong password restores nothing.
    await button(restorer, "Restore from cloud").click();
    await field(restorer, "Backup password").last().waitFor();
    await restorer.locator("#backup-unlock").fill("not the password");
    await button(restorer, "Restore").click();
    await expect.poll(() => status(restorer).textContent()).toBe("Wrong password or damaged backup");
    await restorer.locator("#backup-unlock").fill(PASSWORD);
    // The confirmation shows for a moment before the page reloads itself.
    const confirmed = restorer.waitForFunction(
      () =>
        [...document.querySelectorAll("[role=status]")].some(
          (node) => node.textContent === "Backup restored. Reloading…",
        ),
      undefined,
      { polling: 10 },
    );
    const reloaded = restorer.waitForEvent("load");
    await button(restorer, "Restore").click();
    await confirmed;
    await reloaded;
    // After the reload the client publishes the restored identity for this device.
    await restorer.getByRole("button", { name: "Security", exact: true }).waitFor();
    await expect
      .poll(async () => {
        const { devices } = await serviceCall<{ devices: { device_id: string; identity_pubkey: string }[] }>(
          `/v1/keys/${alice.user.id}/devices`,
          undefined,
          { token: bob.session.access_token },
        );
        return devices.find((d) => d.device_id === aliceNew.device_id)?.identity_pubkey;
      })
      .toBe(identityBefore);
    await restorer.close();

    chats = await chatsPage(newDevice);
    expect(await chats.evaluate(() => (window.chatsUnderTest as ChatsModule).identityKey())).toBe(
      identityBefore,
    );
    const first = await sendFromPage(chats, aliceNew, chat, "geri geldim");
    const bobDevice = bob.session.device_id;
    const fresh = headerFor(first, bobDevice);
    expect(fresh.spk_id).toBeDefined();
    const before = sent.map((message) => headerFor(message, bobDevice));
    expect(before.map((h) => h.dh)).not.toContain(fresh.dh);
    expect((await bob.read(chat)).at(-1)).toBe("geri geldim");
    const welcome = await bob.send(chat, "hoş geldin");
    expect(await openOnPage(chats, aliceNew, chat, welcome)).toBe("hoş geldin");
    await oldDevice.close();
    await newDevice.close();
  });
});
