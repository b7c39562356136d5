# Shared by the benchmark scripts of this folder (sourced, not run): the
# catalogue's identifiers and the generated log trees.

# Writes the catalogue's identifiers, one a line, to $1; fails unless every
# identifier line of recipe/recipe.yaml was read, however many there are.
bench_identifiers() {
  catalogue="$here/../recipe/recipe.yaml"
  sed -n 's/^  - identifier: "\(.*\)"$/\1/p' "$catalogue" > "$1.new"
  listed=$(grep -c 'identifier:' "$catalogue")
  read_=$(wc -l < "$1.new")
  [ "$read_" -gt 0 ] && [ "$read_" -eq "$listed" ] || {
    echo "read $read_ of $listed identifiers in recipe/recipe.yaml" >&2; return 1; }
  mv "$1.new" "$1"
}

# Makes the tree $1 with make_log_tree and the arguments after it (the
# identifiers file is passed first), once: it is kept while the generator,
# the identifiers and the arguments stay the same. Then reads it all, so the
# page cache is warm.
bench_tree() {
  tree=$1
  shift
  generator=$work/make_log_tree
  stamp=$(cat "$here/make_log_tree.cc" "$ids" | cksum | cut -d' ' -f1)-$*
  if [ "$(cat "$tree/.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "generating the log tree in $tree ..."
    c++ -O2 -std=c++20 -o "$generator" "$here/make_log_tree.cc"
    rm -rf "$tree"
    case $1 in
      --jobs) shift; "$generator" --jobs "$ids" "$tree" "$@" ;;
      *) "$generator" "$ids" "$tree" "$@" ;;
    esac
    echo "$stamp" > "$tree/.stamp"
  fi
  find "$tree" -type f -exec cat {} + > /dev/null
}

# The system calls $@ makes (strace -c -f), one number.
bench_syscalls() {
  strace -c -f -o "$work/strace.txt" "$@" > /dev/null
  awk '$NF == "total" { print $4 }' "$work/strace.txt"
}
