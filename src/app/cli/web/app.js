// The live view of kvrns-cli serve: the current cycle from /api/status,
// each later one from /events, the last hour's output power from
// /api/history. A token given once in the address (?token=...) is kept in
// this browser and sent with every request, then taken out of the address.
"use strict";

const params = new URLSearchParams(location.search);
if (params.has("token")) {
  localStorage.setItem("kvrns-token", params.get("token"));
  params.delete("token");
  history.replaceState(null, "", location.pathname + (params.toString() ? "?" + params : ""));
}
const token = localStorage.getItem("kvrns-token");
const withToken = (path) => token ? path + (path.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token) : path;

const fields = ["outputPower", "loadPercent", "efficiency", "temperature", "temperature2", "current3V3", "current5V",
  "current12V1", "current12V2", "voltage3V3", "voltage5V", "voltage12V", "voltage12V2", "inputVoltage",
  "inputCurrent", "inputWatt", "powerFactor"];

function say(text, live) {
  const status = document.getElementById("status");
  status.textContent = text;
  status.className = live ? "live" : "";
}

function show(cycle) {
  if (!cycle) return;
  for (const name of fields) {
    const element = document.getElementById(name);
    if (element) element.textContent = cycle[name] === null || cycle[name] === undefined ? "–" : cycle[name];
  }
  document.getElementById("cycle").textContent = cycle.cycle;
  document.getElementById("time").textContent = new Date(cycle.time).toLocaleTimeString();
  const warnings = document.getElementById("warnings");
  warnings.hidden = cycle.warnings.length === 0;
  warnings.textContent = cycle.warnings.length ? "Warning: " + cycle.warnings.join(", ") : "";
  say(cycle.answered ? "live" : "the supply does not answer", cycle.answered);
}

function drawChart(spans) {
  const points = spans.filter((s) => s.outputPower && s.outputPower.mean !== null)
    .map((s) => [Date.parse(s.time), s.outputPower.mean]);
  const line = document.getElementById("line");
  if (points.length < 2) {
    line.setAttribute("points", "");
    document.getElementById("chartRange").textContent = "no data yet";
    return;
  }
  const t0 = points[0][0], t1 = points[points.length - 1][0];
  const top = Math.max(...points.map((p) => p[1])) * 1.1 || 1;
  line.setAttribute("points", points.map(([t, w]) =>
    ((t - t0) / (t1 - t0 || 1) * 600).toFixed(1) + "," + (160 - w / top * 160).toFixed(1)).join(" "));
  document.getElementById("chartFrom").textContent = new Date(t0).toLocaleTimeString();
  document.getElementById("chartTo").textContent = new Date(t1).toLocaleTimeString();
  document.getElementById("chartRange").textContent = "0 to " + Math.round(top) + " W";
}

async function getJson(path) {
  const response = await fetch(withToken(path), { cache: "no-store" });
  if (response.status === 401) throw new Error("this view needs its token: open it once as ?token=...");
  if (!response.ok) throw new Error(path + ": " + response.status);
  return response.json();
}

async function loadChart() {
  try {
    drawChart(await getJson("/api/history?since=1h&step=10s"));
  } catch (e) {
    document.getElementById("chartRange").textContent = e.message;
  }
}

async function start() {
  try {
    show(await getJson("/api/status"));
  } catch (e) {
    say(e.message, false);
    return;
  }
  loadChart();
  setInterval(loadChart, 60000);
  const events = new EventSource(withToken("/events"));
  events.onmessage = (message) => show(JSON.parse(message.data));
  events.onerror = () => say("reconnecting…", false);
}

start();
