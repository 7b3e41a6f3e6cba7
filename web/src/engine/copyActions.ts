// Copying text and pictures for the views, and the text they show when a copy fails; the clipboard
// itself is a client's.
export { clipboardFailureText, copyImage, copyStoredImage, copyText } from "../clients/clipboard";
