/** The connection monitor's reading of the service's live-connection report. */

export interface ConnectionDevice {
  user_id: string;
  username: string;
  device_id: string;
  platform: string;
  state: string;
  connected_at: string;
  last_signal_at: string;
  rtt_ms?: number;
  reconnects: number;
  interruptions: number;
  calls_signalled: number;
  last_close_reason: string;
  last_close_at: string;
}

export interface ConnectionEvent {
  at: string;
  user_id: string;
  username: string;
  device_id: string;
  reason: string;
}

export interface ConnectionReport {
  ok?: boolean;
  snapshot?: {
    scope?: string;
    instance?: string;
    started?: string;
    generated_at?: string;
    truncated?: boolean;
    devices?: ConnectionDevice[];
    events?: ConnectionEvent[];
  };
}

export const SEARCH_MAX = 100;

/** Current: loaded, ok, from the local gateway, and made at most 30 s ago and at most 10 s ahead. */
export function isConnectionDataCurrent(report: ConnectionReport | null, loadFailed: boolean, now: number) {
  if (loadFailed || !report?.ok || report.snapshot?.scope !== "local_gateway") return false;
  const at = Date.parse(report.snapshot.generated_at ?? "");
  return !Number.isNaN(at) && now - at <= 30_000 && at - now <= 10_000;
}

const CLOSE_REASONS: Record<string, string> = {
  connected: "Bağlantı kuruldu",
  normal: "Normal kapanış / uygulamadan ayrılma",
  peer: "Karşı uç kapandı; neden bilinmiyor",
  timeout: "Sinyal zaman aşımı",
  transport_error: "Beklenmeyen taşıma kesintisi",
  write_error: "Gönderim başarısız",
  ping_error: "Bağlantı kontrolü gönderilemedi",
  slow: "Gönderim kuyruğu doldu",
  replaced: "Aynı cihaz yeni bağlantıya geçti",
  kick: "Oturum sonlandırıldı",
  "session-revoked": "Oturum yetkisi kaldırıldı",
  going_away: "Sunucu bağlantıları kapatıyor",
  flood: "İstek sınırı aşıldı",
};

export function closeReasonText(reason: string | undefined): string {
  return (reason && Object.hasOwn(CLOSE_REASONS, reason) && CLOSE_REASONS[reason]) || "—";
}

const STATES: Record<string, string> = {
  connected: "Bağlı",
  waiting: "Sinyal gecikiyor",
  closing: "Kapanıyor",
  disconnected: "Bağlı değil",
};

export function connectionStateText(state: string, current: boolean): string {
  if (!current) return "Bilinmiyor — veri güncel değil";
  return (Object.hasOwn(STATES, state) && STATES[state]) || "Bilinmiyor";
}

const turkishLower = (text: string) => text.toLocaleLowerCase("tr");

/** The search as applied: at most 100 characters, in Turkish lower case. */
export const connectionQuery = (text: string) => turkishLower(text.slice(0, SEARCH_MAX).trim());

export const hasTrouble = (device: ConnectionDevice) =>
  device.interruptions > 0 || device.state === "waiting" || device.state === "closing";

/** Devices whose user name, user id, device id or platform hold the search; optionally only troubled ones. */
export function filterDevices(devices: ConnectionDevice[], search: string, onlyTrouble: boolean) {
  const query = connectionQuery(search);
  return devices.filter(
    (device) =>
      (!onlyTrouble || hasTrouble(device)) &&
      (!query ||
        [device.username, device.user_id, device.device_id, device.platform].some((text) =>
          turkishLower(text ?? "").includes(query),
        )),
  );
}

/** The last hour's events whose user or device holds the search. */
export function filterConnectionEvents(events: ConnectionEvent[], search: string) {
  const query = connectionQuery(search);
  return events.filter(
    (event) =>
      !query ||
      [event.username, event.user_id, event.device_id].some((text) =>
        turkishLower(text ?? "").includes(query),
      ),
  );
}

/** Turkish local date and time, "—" when missing. */
export function turkishTime(time: string | undefined): string {
  const at = new Date(time ?? "");
  return !time || Number.isNaN(at.getTime()) ? "—" : at.toLocaleString("tr-TR");
}
