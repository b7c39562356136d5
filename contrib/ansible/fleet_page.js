// Draws fleet.html's tables from the JSON block above, one page of hosts at a
// time. Every text goes in through textContent or setAttribute, never as markup.
"use strict";
(function () {
  const started = performance.now();
  const data = JSON.parse(document.getElementById("fleet-data").textContent);
  const byId = (id) => document.getElementById(id);
  const hosts = data.hosts;
  const state = { status: "", region: "", key: "", page: 1 };

  function element(tag, attributes, text) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function options(select, values) {
    for (const value of values) select.appendChild(element("option", { value: value }, value));
  }

  const unique = (values) => Array.from(new Set(values)).sort();
  options(byId("filter-status"), data.statuses);
  options(byId("filter-region"), unique(hosts.map((h) => h.region).filter((r) => r)));
  options(byId("filter-key"), unique(hosts.flatMap((h) => h.problems.map((p) => p.key))));

  // A link may name the view: #status=watch&region=cn-hangzhou&key=io_timeout&page=2.
  const asked = new URLSearchParams(location.hash.slice(1));
  for (const name of ["status", "region", "key"]) {
    const value = asked.get(name) || "";
    const select = byId("filter-" + name);
    if (Array.from(select.options).some((o) => o.value === value)) {
      state[name] = value;
      select.value = value;
    }
  }
  state.page = Math.max(1, parseInt(asked.get("page") || "1", 10) || 1);

  function shown() {
    return hosts.filter((h) =>
      (!state.status || h.status === state.status) &&
      (!state.region || h.region === state.region) &&
      (!state.key || h.problems.some((p) => p.key === state.key)));
  }

  function hostRow(h) {
    const row = element("tr", { class: "host " + h.status.replace(/ /g, "-"), "data-host": h.host });
    row.appendChild(element("td", { class: "host" }, h.host));
    row.appendChild(element("td", { class: "status" }, h.status));
    row.appendChild(element("td", { class: "region" }, h.region));
    row.appendChild(element("td", { class: "newest" }, h.newest_day || ""));
    const problems = element("td", { class: "problems" });
    for (const p of h.problems) {
      const line = element("div", { class: "problem", "data-key": p.key, "data-verdict": p.verdict, title: (p.text || p.identifier) + (p.first_file ? " (first in " + p.first_file + ")" : "") },
        p.key + ": " + p.verdict + (p.last_day ? ", last " + p.last_day : ""));
      problems.appendChild(line);
    }
    row.appendChild(problems);
    const why = element("td", { class: "why" });
    for (const text of h.reasons) why.appendChild(element("div", { class: "reason" }, text));
    for (const text of h.warnings) why.appendChild(element("div", { class: "warning" }, "warning: " + text));
    row.appendChild(why);
    return row;
  }

  // The days of this page's hosts, in the fleet's order of days (by date).
  function mapRows(page) {
    const wanted = new Set();
    for (const h of page) {
      for (const seen of Object.values(h.days)) for (const i of seen) wanted.add(i);
      if (h.newest_day) wanted.add(data.days.indexOf(h.newest_day));
    }
    const days = Array.from(wanted).sort((a, b) => a - b).map((i) => data.days[i]);
    const head = element("tr");
    head.appendChild(element("th", {}, "host"));
    for (const day of days) head.appendChild(element("th", { class: "day" }, day));
    const thead = byId("map").tHead;
    thead.replaceChildren(head);
    const body = byId("map").tBodies[0];
    body.replaceChildren();
    for (const h of page) {
      const row = element("tr", { "data-host": h.host });
      row.appendChild(element("th", {}, h.host));
      const verdicts = new Map(h.problems.map((p) => [p.key, p.verdict]));
      const onDay = new Map();
      for (const [key, seen] of Object.entries(h.days)) {
        for (const i of seen) onDay.set(data.days[i], (onDay.get(data.days[i]) || []).concat([key]));
      }
      for (const day of days) {
        const keys = onDay.get(day) || [];
        const urgent = keys.some((k) => verdicts.get(k) === "ongoing" || verdicts.get(k) === "failing_now");
        const classes = ["cell"];
        if (keys.length) classes.push(urgent ? "urgent" : "past");
        if (day === h.newest_day) classes.push("newest");
        const cell = element("td", { class: classes.join(" "), "data-day": day, "data-keys": keys.join(" ") },
          keys.length ? keys.length : "");
        if (keys.length) cell.setAttribute("title", day + ": " + keys.join(", "));
        row.appendChild(cell);
      }
      body.appendChild(row);
    }
  }

  function draw() {
    const all = shown();
    const pages = Math.max(1, Math.ceil(all.length / data.page_size));
    state.page = Math.min(state.page, pages);
    const page = all.slice((state.page - 1) * data.page_size, state.page * data.page_size);
    byId("hosts").tBodies[0].replaceChildren(...page.map(hostRow));
    mapRows(page);
    const counts = data.statuses.map((s) => hosts.filter((h) => h.status === s).length + " " + s);
    byId("counts").textContent = hosts.length + " hosts: " + counts.join(", ") + "; " + all.length + " shown";
    byId("page").textContent = "page " + state.page + " of " + pages;
    byId("prev").disabled = state.page <= 1;
    byId("next").disabled = state.page >= pages;
  }

  for (const name of ["status", "region", "key"]) {
    byId("filter-" + name).addEventListener("change", (event) => {
      state[name] = event.target.value;
      state.page = 1;
      draw();
    });
  }
  byId("prev").addEventListener("click", () => { state.page -= 1; draw(); });
  byId("next").addEventListener("click", () => { state.page += 1; draw(); });
  draw();
  document.documentElement.setAttribute("data-render-ms", (performance.now() - started).toFixed(1));
})();
