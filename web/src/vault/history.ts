import { foldForSearch } from "../api/platform";
import { HISTORY_ENTRY_LIMIT } from "./historyLimits";
import { HISTORY_PREFIX } from "./vaultedKeys";

export interface HistoryEntry {
  messageId: string;
  clientId: string;
  senderId: string;
  kind: string;
  body: string;
  createdAt: string;
  expiresAt?: string;
}

export interface HistoryRecord {
  v: 1;
  ownerId: string;
  conversationId: string;
  entries: HistoryEntry[];
}

/** Identifies a message; every field is optional text. */
export interface HistoryQuery {
  messageId?: string;
  clientId?: string;
  senderId?: string;
  kind?: string;
  createdAt?: string;
  expiresAt?: string;
}

export interface HistorySearchHit {
  conversationId: string;
  messageId: string;
  createdAt: string;
  body: string;
}

/** The part of the encrypted store that history uses. */
export interface HistoryKeyValue {
  get(key: string): string | undefined;
  set(key: string, text: string): void;
  remove(key: string): void;
  removePrefix(prefix: string): void;
  snapshot(): Record<string, string>;
}

const ownerPrefix = (ownerId: string) => `${HISTORY_PREFIX}${encodeURIComponent(ownerId)}|`;
const recordKey = (ownerId: string, conversationId: string) =>
  ownerPrefix(ownerId) + encodeURIComponent(conversationId);

const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** Whether an entry is the message a query names; a query without ids names nothing. */
export function entryMatches(entry: HistoryEntry, query: HistoryQuery): boolean {
  const messageId = text(query.messageId).trim();
  const clientId = text(query.clientId).trim();
  if (!messageId && !clientId) return false;
  const sameMessage =
    (messageId !== "" && entry.messageId === messageId) || (clientId !== "" && entry.clientId === clientId);
  if (!sameMessage) return false;
  const senderId = text(query.senderId);
  return !senderId || !entry.senderId || entry.senderId === senderId;
}

function isExpired(entry: HistoryEntry, nowMs: number): boolean {
  if (!entry.expiresAt) return false;
  const expires = Date.parse(entry.expiresAt);
  return !Number.isNaN(expires) && expires <= nowMs;
}

function readEntry(raw: unknown): HistoryEntry | undefined {
  if (typeof raw !== "object" || raw === null) return undefined;
  const fields = raw as Record<string, unknown>;
  if (typeof fields.body !== "string") return undefined;
  const entry: HistoryEntry = {
    messageId: text(fields.messageId),
    clientId: text(fields.clientId),
    senderId: text(fields.senderId),
    kind: text(fields.kind),
    body: fields.body,
    createdAt: text(fields.createdAt),
  };
  if (typeof fields.expiresAt === "string") entry.expiresAt = fields.expiresAt;
  return entry.messageId || entry.clientId ? entry : undefined;
}

/** The decrypted history of encrypted conversations, one vaulted record per owner and conversation. */
export function createHistory(kv: HistoryKeyValue, now: () => number = Date.now) {
  const emptyRecord = (ownerId: string, conversationId: string): HistoryRecord => ({
    v: 1,
    ownerId,
    conversationId,
    entries: [],
  });

  function store(record: HistoryRecord): void {
    const key = recordKey(record.ownerId, record.conversationId);
    if (record.entries.length === 0) kv.remove(key);
    else kv.set(key, JSON.stringify(record));
  }

  function historyLoad(ownerId: string, conversationId: string): HistoryRecord {
    const empty = emptyRecord(ownerId, conversationId);
    if (!ownerId || !conversationId) return empty;
    const key = recordKey(ownerId, conversationId);
    const stored = kv.get(key);
    if (stored === undefined) return empty;
    let parsed: Partial<HistoryRecord> | undefined;
    try {
      parsed = JSON.parse(stored) as Partial<HistoryRecord>;
    } catch {
      parsed = undefined;
    }
    if (
      parsed?.v !== 1 ||
      parsed.ownerId !== ownerId ||
      parsed.conversationId !== conversationId ||
      !Array.isArray(parsed.entries)
    ) {
      kv.remove(key);
      return empty;
    }
    const nowMs = now();
    const entries = parsed.entries
      .map(readEntry)
      .filter((entry): entry is HistoryEntry => entry !== undefined && !isExpired(entry, nowMs));
    const record: HistoryRecord = { ...empty, entries };
    if (entries.length !== parsed.entries.length) store(record);
    return record;
  }

  function historyGet(ownerId: string, conversationId: string, query: HistoryQuery): string | undefined {
    const kind = text(query.kind);
    const { entries } = historyLoad(ownerId, conversationId);
    for (let i = entries.length - 1; i >= 0; i--) {
      const entry = entries[i] as HistoryEntry;
      if (entryMatches(entry, query) && (!kind || !entry.kind || entry.kind === kind)) return entry.body;
    }
    return undefined;
  }

  function historyPut(ownerId: string, conversationId: string, query: HistoryQuery, body: string): void {
    if (!ownerId || !conversationId || typeof body !== "string") return;
    if (!text(query.messageId).trim() && !text(query.clientId).trim()) return;
    const record = historyLoad(ownerId, conversationId);
    const existing = record.entries.findLast((entry) => entryMatches(entry, query));
    const pick = (field: "messageId" | "clientId" | "senderId" | "kind" | "createdAt") =>
      text(query[field]) || existing?.[field] || "";
    const entry: HistoryEntry = {
      messageId: pick("messageId"),
      clientId: pick("clientId"),
      senderId: pick("senderId"),
      kind: pick("kind"),
      body,
      createdAt: pick("createdAt") || new Date(now()).toISOString(),
    };
    if (query.expiresAt) entry.expiresAt = query.expiresAt;
    const others = record.entries.filter((candidate) => !entryMatches(candidate, query));
    store({ ...record, entries: [...others, entry].slice(-HISTORY_ENTRY_LIMIT) });
  }

  function historyDelete(ownerId: string, conversationId: string, query: HistoryQuery): void {
    const record = historyLoad(ownerId, conversationId);
    const kept = record.entries.filter((entry) => !entryMatches(entry, query));
    if (kept.length !== record.entries.length) store({ ...record, entries: kept });
  }

  function historyClearConversation(ownerId: string, conversationId: string): void {
    if (ownerId && conversationId) kv.remove(recordKey(ownerId, conversationId));
  }

  function historyClearOwner(ownerId: string): void {
    if (ownerId) kv.removePrefix(ownerPrefix(ownerId));
  }

  function historySearch(ownerId: string, query: string, limit = 20): HistorySearchHit[] {
    const folded = foldForSearch(query.trim());
    if (!ownerId || folded.length < 2) return [];
    const prefix = ownerPrefix(ownerId);
    const hits: HistorySearchHit[] = [];
    for (const key of Object.keys(kv.snapshot())) {
      if (!key.startsWith(prefix)) continue;
      let conversationId: string;
      try {
        conversationId = decodeURIComponent(key.slice(prefix.length));
      } catch {
        continue;
      }
      for (const entry of historyLoad(ownerId, conversationId).entries) {
        if (entry.kind !== "text" || !entry.messageId || !foldForSearch(entry.body).includes(folded))
          continue;
        hits.push({
          conversationId,
          messageId: entry.messageId,
          createdAt: entry.createdAt,
          body: entry.body,
        });
      }
    }
    hits.sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
    return hits.slice(0, limit);
  }

  return {
    historyLoad,
    historyGet,
    historyPut,
    historyDelete,
    historyClearConversation,
    historyClearOwner,
    historySearch,
  };
}
