# Goals for the benches' figures. A figure that has one is printed with its verdict,
#   install_ratio_best: 1.017 (goal <= 1.0: missed)
# and a missed goal makes the bench fail.
#
#   goal NAME OP LIMIT        one goal, one line; OP is one of < <= > >= ==. A LIMIT ending in %
#                             judges a figure written "N of M (P %)" by P.
#   COMMAND | with_verdicts   passes COMMAND's output through with the verdicts added; its status
#                             is 1 when a goal was missed (with pipefail, the pipe's status too)

GOALS=""
goal() {
  case "$2" in '<' | '<=' | '>' | '>=' | '==') ;; *) echo "goal $1: unknown comparison $2" >&2; return 1 ;; esac
  GOALS+="$1 $2 $3"$'\n'
}

with_verdicts() {
  awk -v goals="$GOALS" '
    BEGIN {
      n = split(goals, lines, "\n")
      for (i = 1; i <= n; i++) if (split(lines[i], f, " ") == 3) { op[f[1]] = f[2]; limit[f[1]] = f[3] }
    }
    {
      cut = index($0, ": ")
      name = cut ? substr($0, 1, cut - 1) : ""
      if (!(name in op)) { print; fflush(); next }
      text = substr($0, cut + 2); o = op[name]; l = limit[name]
      found = 0
      if (l ~ /%$/) {
        if (match(text, /\(-?[0-9.]+ %\)/)) { value = substr(text, RSTART + 1, RLENGTH - 4) + 0; found = 1 }
      } else if (match(text, /^-?[0-9.]+([eE][-+]?[0-9]+)?/)) {
        value = substr(text, RSTART, RLENGTH) + 0; found = 1
      }
      goal = l; sub(/%$/, "", goal); goal += 0
      ok = found && ((o == "<" && value < goal) || (o == "<=" && value <= goal) || (o == ">" && value > goal) ||
                     (o == ">=" && value >= goal) || (o == "==" && value == goal))
      print $0 " (goal " o " " l ": " (ok ? "met" : (found ? "missed" : "missed, not a number")) ")"; fflush()
      if (!ok) missed = missed " " name
    }
    END { if (missed != "") { print "Goals missed:" missed > "/dev/stderr"; exit 1 } }'
}
