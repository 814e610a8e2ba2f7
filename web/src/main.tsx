import { render } from "preact";
import { BootView } from "./app/BootView";
import "./styles/base.css";

const root = document.getElementById("root");
if (root) render(<BootView text="Oturum açılıyor…" />, root);
