import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { Placeholder } from "./Placeholder";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
