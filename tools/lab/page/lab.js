// The overview: /api/rigs fetched every few seconds, one row per rig built with text nodes
// only (a name from a topic is never markup), sorted by the chosen column.
"use strict";
(function () {
  const kRefreshMs = 3000;
  const table = document.getElementById("rigs");
  const body = table.tBodies[0];
  const summary = document.getElementById("summary");
  const headers = Array.from(table.tHead.rows[0].cells);
  let sortKey = "name";
  let ascending = true;
  let rigs = [];

  const stateOrder = { stopped: 0, silent: 1, running: 2 };

  function ageText(ms) {
    if (ms === null || ms === undefined) return "never";
    const s = Math.round(ms / 1000);
    if (s < 60) return s + " s ago";
    if (s < 3600) return Math.floor(s / 60) + " min ago";
    return Math.floor(s / 3600) + " h " + Math.floor((s % 3600) / 60) + " min ago";
  }

  // An ISO time as the clock of today, or with its day when it was another day.
  function shortTime(iso) {
    const [day, clock] = String(iso).split("T");
    const today = new Date();
    const pad = (n) => String(n).padStart(2, "0");
    const todayText = today.getFullYear() + "-" + pad(today.getMonth() + 1) + "-" + pad(today.getDate());
    return day === todayText ? (clock || "") : day + " " + (clock || "");
  }

  function sortValue(rig, key) {
    switch (key) {
      case "state": return (stateOrder[rig.state] ?? 3) * 1e9 - (rig.violations || 0);
      case "lastRecordAgeMs": return rig.lastRecordAgeMs === null ? Infinity : rig.lastRecordAgeMs;
      case "files": return (rig.files || []).length;
      case "gaps": case "missing": case "violations": return Number(rig[key]) || 0;
      default: return String(rig[key] ?? "");
    }
  }

  function compare(a, b) {
    const x = sortValue(a, sortKey), y = sortValue(b, sortKey);
    let order = typeof x === "number" && typeof y === "number" ? x - y : String(x).localeCompare(String(y), undefined, { numeric: true });
    if (order === 0) order = String(a.name).localeCompare(String(b.name));
    return ascending ? order : -order;
  }

  function cell(row, text, className) {
    const td = row.insertCell();
    td.textContent = text;
    if (className) td.className = className;
    return td;
  }

  function badge(kind, words) {
    const span = document.createElement("span");
    span.className = "badge badge-" + kind;
    span.textContent = words;
    return span;
  }

  function render() {
    const sorted = rigs.slice().sort(compare);
    const rows = document.createDocumentFragment();
    for (const rig of sorted) {
      const row = document.createElement("tr");
      const stopped = rig.state === "stopped", silent = rig.state === "silent", broke = rig.violations > 0;
      if (stopped || silent || broke) row.className = "attention";
      const nameCell = row.insertCell();
      const link = document.createElement("a");
      link.href = rig.page;
      link.textContent = rig.name;
      nameCell.appendChild(link);
      const stateCell = row.insertCell();
      stateCell.appendChild(badge(rig.state, stopped ? "STOPPED" : silent ? "NO DATA" : "running"));
      if (broke) {
        stateCell.appendChild(document.createTextNode(" "));
        stateCell.appendChild(badge("rule", "RULE BROKEN"));
      }
      if (stopped && rig.ended) stateCell.appendChild(document.createTextNode(" (" + rig.ended + ")"));
      const since = cell(row, rig.since ? (rig.online === false ? "offline " : "online ") + shortTime(rig.since) : "", "time");
      if (rig.since) since.title = rig.since.replace("T", " ");
      cell(row, rig.washMode);
      cell(row, rig.subMode);
      cell(row, rig.temperature);
      cell(row, ageText(rig.lastRecordAgeMs), "number");
      cell(row, String(rig.gaps), "number");
      cell(row, String(rig.missing), "number");
      cell(row, rig.violations > 0 ? rig.violations + " (last: " + rig.lastRule + ")" : "0", "number");
      const filesCell = row.insertCell();
      const files = rig.files || [];
      filesCell.appendChild(document.createTextNode(files.length + (files.length === 1 ? " file " : " files ")));
      const records = files.filter((name) => !name.endsWith(".events.jsonl"));
      if (records.length > 0) {
        const newest = document.createElement("a");
        newest.href = "/files/" + encodeURIComponent(records[records.length - 1]);
        newest.textContent = records[records.length - 1];
        filesCell.appendChild(newest);
      }
      rows.appendChild(row);
    }
    body.replaceChildren(rows);
    for (const th of headers) {
      if (th.dataset.key === sortKey) th.setAttribute("aria-sort", ascending ? "ascending" : "descending");
      else th.removeAttribute("aria-sort");
    }
  }

  function count(state) { return rigs.filter((r) => r.state === state).length; }

  async function refresh() {
    try {
      const answer = await fetch("/api/rigs", { cache: "no-store" });
      if (!answer.ok) throw new Error("status " + answer.status);
      const lab = await answer.json();
      rigs = Array.isArray(lab.rigs) ? lab.rigs : [];
      const broke = rigs.filter((r) => r.violations > 0).length;
      summary.textContent = rigs.length + " rigs: " + count("running") + " running, " + count("stopped") + " stopped, " +
        count("silent") + " without data, " + broke + " broke a rule since noon. Updated " +
        new Date().toLocaleTimeString() + ".";
      render();
    } catch (e) {
      summary.textContent = "The collector does not answer (" + e.message + "); trying again.";
    }
  }

  for (const th of headers) {
    th.querySelector("button").addEventListener("click", () => {
      if (sortKey === th.dataset.key) ascending = !ascending;
      else { sortKey = th.dataset.key; ascending = true; }
      render();
    });
  }
  refresh();
  setInterval(refresh, kRefreshMs);
})();
