// The image worker's entry, built by the bundler as a worker of its own and inlined into the page's bundle
// (offThreadImages.ts imports it with `?worker&inline`): the worker's global scope answers the page's jobs.
import { serveImageJobs, type ImageWorkerScope } from "./imageWorkerJobs";

serveImageJobs(self as unknown as ImageWorkerScope);
