import { randomBytes } from "node:crypto";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { safetyFingerprint, safetyLink, safetyNumber } from "../../crypto/safety/safetyNumber";
import { readSafetyRecord } from "../../crypto/safety/safetyState";
import type { SafetyCodeScannerProps } from "./SafetyCodeScanner";
import { SafetyNumberSheet } from "./SafetyNumberSheet";

// Outside a language provider the texts are the built-in Turkish ones.
const MATCH = "Numaralar eşleşiyor";
const SCAN = "Onun kodunu tara";
const VERIFIED = "Bu cihazda doğrulandı.";

const key = () => randomBytes(32).toString("base64");
function memoryStorage() {
  const items = new Map<string, string>();
  return {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
  };
}

let scanned: ((text: string) => void) | undefined;
function FakeScanner({ onCode }: SafetyCodeScannerProps) {
  scanned = onCode;
  return <p>scanner open</p>;
}

function renderSheet() {
  const own = key();
  const peer = key();
  const storage = memoryStorage();
  const onClose = vi.fn();
  const onVerified = vi.fn();
  render(
    <SafetyNumberSheet
      conversationId="c1"
      ownIdentityKey={own}
      peerIdentityKey={peer}
      onClose={onClose}
      onVerified={onVerified}
      storage={storage}
      Scanner={FakeScanner}
    />,
  );
  return { own, peer, storage, onClose, onVerified };
}

afterEach(() => {
  cleanup();
  scanned = undefined;
});

describe("SafetyNumberSheet", () => {
  it("shows the number and marks the chat verified when the numbers match", () => {
    const { own, peer, storage, onClose, onVerified } = renderSheet();
    expect(screen.getByText(safetyNumber(own, peer))).toBeTruthy();
    expect(screen.queryByText(VERIFIED)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: MATCH }));
    expect(readSafetyRecord(storage, "c1")).toEqual({ fp: safetyFingerprint(own, peer), verified: true });
    expect(onVerified).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("ignores a scanned code of another pair and verifies on the right one", () => {
    const { own, peer, storage, onVerified } = renderSheet();
    fireEvent.click(screen.getByRole("button", { name: SCAN }));
    expect(screen.getByText("scanner open")).toBeTruthy();
    act(() => scanned?.(safetyLink(safetyFingerprint(key(), peer))));
    expect(readSafetyRecord(storage, "c1")?.verified).toBe(false);
    expect(screen.getByText("scanner open")).toBeTruthy();

    act(() => scanned?.(safetyLink(safetyFingerprint(peer, own))));
    expect(readSafetyRecord(storage, "c1")?.verified).toBe(true);
    expect(screen.queryByText("scanner open")).toBeNull();
    expect(screen.getByText(VERIFIED)).toBeTruthy();
    expect(onVerified).toHaveBeenCalledOnce();
  });
});
