// A test page that runs the slot and dialog modules in the browser without the client around them.
import { render } from "preact";
import { useRef, useState } from "preact/hooks";
import { addAccount, readRegistry, removeAccount } from "../../src/slots/accounts";
import { currentSlot, installSlotNamespace } from "../../src/slots/slotNamespace";
import { qrDataUrl } from "../../src/ui/icons";
import { useModalDialog } from "../../src/ui/useModalDialog";

installSlotNamespace();

function Dialog({ onClose }: { onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useModalDialog(ref, { onEscape: onClose });
  return (
    <div ref={ref} role="dialog" aria-modal="true" aria-label="Test dialog">
      <button type="button" id="first">
        First
      </button>
      <button type="button" disabled>
        Disabled
      </button>
      <input id="middle" aria-label="Middle" />
      <button type="button" id="last" onClick={onClose}>
        Last
      </button>
    </div>
  );
}

function Page() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <header id="page-header" aria-hidden="false">
        <button type="button" id="opener" onClick={() => setOpen(true)}>
          Open
        </button>
      </header>
      <main id="page-main">
        <div id="already-inert" inert>
          <button type="button">Hidden</button>
        </div>
        {open && <Dialog onClose={() => setOpen(false)} />}
      </main>
    </>
  );
}

const root = document.getElementById("root");
if (root) render(<Page />, root);

Object.assign(window, { harness: { currentSlot, addAccount, readRegistry, removeAccount, qrDataUrl } });
