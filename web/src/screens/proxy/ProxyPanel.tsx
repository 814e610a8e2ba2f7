import "./ProxyPanel.css";
import { useEffect, useRef, useState } from "preact/hooks";
import { type HostBridge, hostBridge } from "../../api/hostBridge";
import { useLanguage } from "../../i18n/LanguageProvider";
import {
  normaliseProxyConfig,
  PROXY_DEFAULTS,
  type ProxyConfig,
  portFieldText,
  proxyValidationError,
  saveFailureText,
} from "./ProxyPanelConfig";

const SCHEMES: ReadonlyArray<readonly [ProxyConfig["scheme"], string]> = [
  ["socks5", "SOCKS5"],
  ["http", "HTTP"],
];

const isEmptyReply = (reply: unknown) =>
  typeof reply !== "object" || reply === null || Object.keys(reply).length === 0;

/**
 * The desktop host's SOCKS5/HTTP proxy. The full panel sits in the settings; the compact one on the sign-in
 * screen, where it shows nothing outside the host.
 */
export function ProxyPanel({ compact = false }: { compact?: boolean }) {
  const [bridge] = useState(hostBridge);
  if (!bridge) {
    if (compact) return null;
    return (
      <section class="proxy-panel proxy-full">
        <h3 class="proxy-label">Ağ ve Proxy</h3>
        <p class="proxy-hint">
          Web sürümü tarayıcının veya işletim sisteminin proxy/VPN ayarını kullanır. Uygulama içi SOCKS5/HTTP
          proxy ayarı masaüstü, Android ve iOS uygulamalarında kullanılabilir.
        </p>
      </section>
    );
  }
  return <HostProxyPanel bridge={bridge} compact={compact} />;
}

function HostProxyPanel({ bridge, compact }: { bridge: HostBridge; compact: boolean }) {
  const { lang } = useLanguage();
  const [config, setConfig] = useState<ProxyConfig>(PROXY_DEFAULTS);
  const [portText, setPortText] = useState(portFieldText(PROXY_DEFAULTS.port));
  const [loaded, setLoaded] = useState(false);
  const [storedEnabled, setStoredEnabled] = useState(false);
  const [open, setOpen] = useState(!compact);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [status, setStatus] = useState("");
  const live = useRef(true);

  const show = (record: ProxyConfig) => {
    setConfig(record);
    setStoredEnabled(record.enabled);
    setPortText(portFieldText(record.port));
  };

  useEffect(() => {
    live.current = true;
    bridge.invoke("get_proxy_settings").then(
      (reply) => {
        if (!live.current) return;
        show(normaliseProxyConfig(reply ?? {}));
        setLoaded(true);
      },
      () => live.current && setLoaded(true),
    );
    return () => {
      live.current = false;
    };
  }, [bridge]);

  const edit = (change: Partial<ProxyConfig>) => setConfig((current) => ({ ...current, ...change }));

  const save = async () => {
    const form: ProxyConfig = { ...config, host: config.host.trim(), port: Number(portText || "0") };
    const problem = proxyValidationError(form);
    if (problem) return setStatus(problem);
    setSaving(true);
    setStatus("");
    try {
      const record = normaliseProxyConfig(form);
      const recheck = proxyValidationError(record);
      if (recheck) throw new Error(recheck);
      const reply = await bridge.invoke("set_proxy_settings", { config: record });
      const stored = isEmptyReply(reply) ? record : normaliseProxyConfig(reply);
      if (!live.current) return;
      show(stored);
      setSaved(true);
      setStatus(
        stored.enabled
          ? "Proxy kaydedildi. Yeni ayarın geçerli olması için uygulamayı yeniden başlatın."
          : "Proxy kapatıldı. Değişikliğin geçerli olması için uygulamayı yeniden başlatın.",
      );
    } catch (error) {
      if (live.current) setStatus(saveFailureText(error, lang));
    } finally {
      if (live.current) setSaving(false);
    }
  };

  const restart = () =>
    bridge.invoke("restart_for_proxy").catch((error: unknown) => {
      if (live.current && typeof error === "string") setStatus(error);
    });

  const form = (
    <form
      class="proxy-form"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <label class="proxy-check">
        <input
          type="checkbox"
          checked={config.enabled}
          disabled={!loaded}
          onChange={(event) => edit({ enabled: event.currentTarget.checked })}
        />
        <span>Proxy kullan</span>
      </label>
      <div class="proxy-chips">
        {SCHEMES.map(([scheme, label]) => (
          <button
            key={scheme}
            type="button"
            class="proxy-chip"
            aria-pressed={config.scheme === scheme}
            onClick={() => edit({ scheme })}
          >
            {label}
          </button>
        ))}
      </div>
      <div class="proxy-address">
        <input
          class="proxy-input"
          placeholder="Sunucu (örn. 127.0.0.1)"
          aria-label="Proxy sunucusu"
          autocapitalize="none"
          spellcheck={false}
          value={config.host}
          onInput={(event) => edit({ host: event.currentTarget.value })}
        />
        <input
          class="proxy-input proxy-port"
          inputMode="numeric"
          placeholder="Port (örn. 1080)"
          aria-label="Proxy portu"
          value={portText}
          onInput={(event) => {
            const digits = event.currentTarget.value.replace(/\D/g, "").slice(0, 5);
            event.currentTarget.value = digits;
            setPortText(digits);
          }}
        />
      </div>
      <input
        class="proxy-input"
        placeholder="Kullanıcı adı (isteğe bağlı)"
        aria-label="Proxy kullanıcı adı"
        autocomplete="off"
        value={config.username}
        onInput={(event) => edit({ username: event.currentTarget.value })}
      />
      <input
        class="proxy-input"
        type="password"
        placeholder="Parola (isteğe bağlı)"
        aria-label="Proxy parolası"
        autocomplete="off"
        value={config.password}
        onInput={(event) => edit({ password: event.currentTarget.value })}
      />
      <p class="proxy-hint">
        Mesajlar, oturum ve dosya yüklemeleri proxy üzerinden gider. Sesli/görüntülü aramalar güvenlik duvarı
        aşımı için TURN-over-TLS kullanır.
      </p>
      <div class="proxy-actions">
        <button type="submit" class="proxy-save" disabled={!loaded || saving}>
          Kaydet
        </button>
        {saved && (
          <button type="button" class="proxy-restart" onClick={restart}>
            Şimdi yeniden başlat
          </button>
        )}
      </div>
      <p class="proxy-status" role="status" aria-live="polite">
        {status}
      </p>
    </form>
  );

  if (!compact) {
    return (
      <section class="proxy-panel proxy-full">
        <h3 class="proxy-label">Ağ ve Proxy (SOCKS5 / HTTP)</h3>
        {form}
      </section>
    );
  }
  return (
    <section class="proxy-panel proxy-compact">
      <button type="button" class="proxy-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        {storedEnabled ? "Proxy açık · ayarlar" : "Bağlanamıyor musun? Proxy ayarları"}
      </button>
      {open && form}
    </section>
  );
}
