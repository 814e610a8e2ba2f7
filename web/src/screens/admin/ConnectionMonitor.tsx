import { useEffect, useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { useStore } from "../../ui/useStore";
import type { ConnectionStore } from "./connectionStore";
import {
  closeReasonText,
  connectionStateText,
  filterConnectionEvents,
  filterDevices,
  hasTrouble,
  isConnectionDataCurrent,
  SEARCH_MAX,
  turkishTime,
} from "./connectionView";
import { startPolling } from "./poller";

const EVERY_MS = 10_000;

/** Loads while the page is visible and refreshing is not paused, and again whenever the page shows. */
function useConnectionPolling(store: ConnectionStore, paused: boolean) {
  useEffect(() => {
    if (paused) return;
    const load = async () => {
      if (document.visibilityState === "visible") await store.getState().load();
    };
    const stop = startPolling(load, EVERY_MS);
    const onVisible = () => void load();
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [store, paused]);
}

/** The service's view of users' live connections; the texts are the operators' own Turkish. */
export function ConnectionMonitor({ store }: { store: ConnectionStore }) {
  const { t } = useLanguage();
  const { report, loadFailed, loading, paused } = useStore(store, (s) => s);
  const [search, setSearch] = useState("");
  const [onlyTrouble, setOnlyTrouble] = useState(false);
  useConnectionPolling(store, paused);
  const current = isConnectionDataCurrent(report, loadFailed, Date.now());
  const snapshot = report?.snapshot;
  const devices = snapshot?.devices ?? [];
  const shown = filterDevices(devices, search, onlyTrouble);
  const events = filterConnectionEvents(snapshot?.events ?? [], search);
  const count = (value: number) => (current ? value : "—");
  return (
    <section class="desk-card desk-connections" aria-labelledby="desk-connections-title">
      <p class="desk-eyebrow">TEST VE BAĞLANTI GÖZLEMİ</p>
      <div class="desk-row">
        <h2 id="desk-connections-title">Kullanıcı bağlantıları</h2>
        <button type="button" class="desk-chip" onClick={() => store.getState().setPaused(!paused)}>
          {paused ? "Otomatik yenilemeyi aç" : "Yenilemeyi duraklat"}
        </button>
        <button
          type="button"
          class="desk-chip"
          disabled={loading}
          onClick={() => void store.getState().load()}
        >
          {loading ? "Kontrol ediliyor…" : "Şimdi yenile"}
        </button>
      </div>
      <p class="desk-hint">
        Sunucu bağlantısı 10 saniyede bir kontrol edilir. Bağlı görünmek, ses veya görüntünün kesintisiz
        olduğunu kanıtlamaz. Kamera, mikrofon ve mesaj içeriği toplanmaz.
      </p>
      {loadFailed && (
        <p role="alert" class="desk-warning">
          Bağlantı verisi alınamadı. Eski kayıtlar canlı durum olarak gösterilmiyor; sunucu erişimini ve admin
          oturumunu kontrol et.
        </p>
      )}
      <div class="desk-tiles">
        <div class="desk-tile">
          <span class="desk-muted">Doğrulanan bağlı cihaz</span>
          <strong data-connected-count>{count(devices.filter((d) => d.state === "connected").length)}</strong>
        </div>
        <div class="desk-tile">
          <span class="desk-muted">Kesinti gözlenen cihaz</span>
          <strong>{count(devices.filter((d) => d.interruptions > 0).length)}</strong>
        </div>
        <div class="desk-tile">
          <span class="desk-muted">Veri durumu</span>
          <strong data-connection-state>{current ? "Güncel" : report ? "Güncel değil" : "Bekleniyor"}</strong>
          <span class="desk-muted">{turkishTime(snapshot?.generated_at)}</span>
        </div>
      </div>
      {snapshot && (
        <p class="desk-hint">
          {snapshot.instance ?? "—"} · {turkishTime(snapshot.started)}
        </p>
      )}
      {snapshot?.truncated && (
        <p class="desk-hint">
          Kapasite sınırı: en fazla 2.000 cihaz ve 500 olay gösterilir. Bu liste tam geçmiş değildir.
        </p>
      )}
      <div class="desk-form">
        <label for="desk-connections-search">{t("admin.connectionSearch")}</label>
        <input
          id="desk-connections-search"
          type="search"
          maxLength={SEARCH_MAX}
          value={search}
          placeholder="Kullanıcı adı, cihaz veya platform"
          onInput={(event) => setSearch((event.currentTarget as HTMLInputElement).value)}
        />
        <label>
          <input
            type="checkbox"
            checked={onlyTrouble}
            onChange={(event) => setOnlyTrouble((event.currentTarget as HTMLInputElement).checked)}
          />{" "}
          Yalnızca kesinti / gecikme görülenler
        </label>
      </div>
      {shown.length === 0 ? (
        <p>
          {report
            ? "Bu kapsam ve filtrede bağlantı kaydı yok. Bu, tüm kullanıcıların çevrimdışı olduğu anlamına gelmez."
            : "Henüz bağlantı ölçümü alınmadı."}
        </p>
      ) : (
        <div class="desk-scroll">
          <table class="desk-table">
            <thead>
              <tr>
                <th scope="col">Kullanıcı / cihaz</th>
                <th scope="col">Durum</th>
                <th scope="col">Son sinyal / WS gecikmesi</th>
                <th scope="col">Tekrar bağlantı / kesinti</th>
                <th scope="col">Son kapanış</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((device) => (
                <tr
                  key={device.device_id}
                  data-device={device.device_id}
                  class={hasTrouble(device) ? "desk-warn" : ""}
                >
                  <td>
                    <strong>{device.username ? `@${device.username}` : device.user_id}</strong>
                    <br />
                    {device.platform} · {device.device_id.slice(0, 8)}
                    <br />
                    Bağlandı: {turkishTime(device.connected_at)}
                  </td>
                  <td>
                    {connectionStateText(device.state, current)}
                    {device.calls_signalled > 0 &&
                      ` · ${device.calls_signalled} sinyalleşen arama · medya doğrulanmadı`}
                  </td>
                  <td>
                    {turkishTime(device.last_signal_at)}
                    <br />
                    {device.state === "connected" && typeof device.rtt_ms === "number"
                      ? `${device.rtt_ms} ms · sunucu gidiş-dönüş`
                      : "Gecikme ölçümü yok / eski"}
                  </td>
                  <td>
                    {device.reconnects} tekrar · {device.interruptions} beklenmeyen kesinti
                  </td>
                  <td>
                    {closeReasonText(device.last_close_reason)}
                    <br />
                    {turkishTime(device.last_close_at)}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <details>
        <summary>{t("admin.connectionEvents", { n: events.length })}</summary>
        <ul class="desk-checks">
          {events.map((event, index) => (
            <li key={`${event.at}-${event.device_id}-${index}`}>
              {turkishTime(event.at)} · {event.username ? `@${event.username}` : event.user_id} ·{" "}
              {closeReasonText(event.reason)} · Cihaz {event.device_id.slice(0, 8)}
            </li>
          ))}
        </ul>
      </details>
      <p class="desk-hint">
        Beklenmeyen kapanış ağ, uygulama sürecinin kapanması veya karşı uçtan kaynaklanabilir; tek başına
        sunucu arızası kanıtı değildir. Görüntü kopmasında Android bağlantı raporunun saatiyle karşılaştır.
      </p>
    </section>
  );
}
