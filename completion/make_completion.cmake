cmake_minimum_required(VERSION 3.25)
# Writes a bash completion for one program from its own --help, so the options completed are
# always those the program has. Run with -DPROGRAM=path -DNAME=command -DOUTPUT=file.
#
# Each option's value is completed by its placeholder in the help: <file...> as file names,
# <dir> as folders, <a|b> as those words, anything else not at all; the table below adds
# what a placeholder cannot say. An entry for an option the help does not list is an error,
# so the table cannot outlive an option either.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME HOME=~ QT_QPA_PLATFORM=offscreen ${PROGRAM} --help
                OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${rc}")
endif()

# NAME|OPTION|how: "words:..." (those words), "words-nospace:..." (words that go on, such as
# name=), "files:GLOB" (file names ending so, and folders), "dirs", "files", "value" (typed,
# nothing to offer), "flag" (takes no value).
set(table
  # Two kinds of value, not two words.
  "vantor-log|--rotate|value"
  "vantor-compare|--format|words:text json junit"
  "vantor-check|--format|words:text junit"
  "vantor-compare|--tolerance|words-nospace:duration= temperature= heater= switchings= door= minutes= loops="
  "vantor-compare|--output|files:@(svg|png)"
  "vantor-plot|--output|files:@(svg|png)"
  "vantor-plot|--lane|words:DIRS PINS-out PINS-in B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 B10 B11 B12 B13 W0 W1 W2 W3 W4 W5 W6"
  "vantor-plot|--cafile|files:@(pem|crt)"
  "vantor-log|--cafile|files:@(pem|crt)"
  # Qt's own options, which the windowed programs' help names in words.
  "lumaret|-platform|words:xcb wayland offscreen"
  "lumaret|-style|words:Fusion Windows"
  "lumaret|-reverse|flag"
  "tovrin|-platform|words:xcb wayland offscreen"
  "tovrin|-style|words:Fusion Windows"
  "tovrin|-reverse|flag")

string(REPLACE ";" "\\;" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(options)
set(in_options FALSE)
set(positional FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Options:")
    set(in_options TRUE)
    continue()
  elseif(line MATCHES "^Arguments:")
    set(positional TRUE)
    set(in_options FALSE)
    continue()
  endif()
  # "  -h, --help   ...", "  --port <n>   ...": an option at the left, its value's name beside it.
  if(in_options AND line MATCHES "^  (-[^ ,]+)(, (--[^ ]+))?( <([^>]+)>)?( |$)")
    set(short "${CMAKE_MATCH_1}")
    set(long "${CMAKE_MATCH_3}")
    set(value "${CMAKE_MATCH_5}")
    foreach(name ${short} ${long})
      list(APPEND options ${name})
      if(value STREQUAL "")
        continue()
      elseif(value MATCHES "file")
        set(how_${name} "files")
      elseif(value MATCHES "^dir$")
        set(how_${name} "dirs")
      elseif(value MATCHES "\\|")
        string(REPLACE "|" " " words "${value}")
        set(how_${name} "words:${words}")
      else()
        set(how_${name} "value")
      endif()
    endforeach()
  endif()
endforeach()
if(NOT options)
  message(FATAL_ERROR "no options found in ${PROGRAM} --help")
endif()

foreach(entry IN LISTS table)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 option)
  list(SUBLIST parts 2 -1 how)
  string(REPLACE ";" "|" how "${how}")
  if(NOT program STREQUAL NAME)
    continue()
  endif()
  if(option MATCHES "^--")
    if(NOT option IN_LIST options)
      message(FATAL_ERROR "the completion of ${NAME} names ${option}, which its --help does not list")
    endif()
  else()
    # One of Qt's: named in the help's words.
    string(FIND "${help}" "${option}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the completion of ${NAME} names ${option}, which its --help does not mention")
    endif()
    list(APPEND options ${option})
  endif()
  if(how STREQUAL "flag")
    unset(how_${option})
  else()
    set(how_${option} "${how}")
  endif()
endforeach()

# The case arms, one per kind of value.
set(arms "")
set(plain "")
foreach(option IN LISTS options)
  if(NOT DEFINED how_${option})
    continue()
  endif()
  set(how "${how_${option}}")
  if(how STREQUAL "value")
    list(APPEND plain ${option})
    continue()
  endif()
  if(how STREQUAL "files")
    set(action "_filedir")
  elseif(how STREQUAL "dirs")
    set(action "_filedir -d")
  elseif(how MATCHES "^files:(.*)")
    set(action "_filedir '${CMAKE_MATCH_1}'")
  elseif(how MATCHES "^words:(.*)")
    set(action "COMPREPLY=(\$(compgen -W '${CMAKE_MATCH_1}' -- \"\$cur\"))")
  elseif(how MATCHES "^words-nospace:(.*)")
    set(action "COMPREPLY=(\$(compgen -W '${CMAKE_MATCH_1}' -- \"\$cur\"))\n            [[ \${COMPREPLY-} == *= ]] && compopt -o nospace")
  else()
    message(FATAL_ERROR "unknown completion ${how}")
  endif()
  string(APPEND arms "        ${option})\n            ${action}\n            return\n            ;;\n")
endforeach()
if(plain)
  # A number, a size, a text: nothing to offer, unless another option is begun.
  string(REPLACE ";" "|" plain "${plain}")
  string(APPEND arms "        ${plain})\n            [[ \$cur == -* ]] || return\n            ;;\n")
endif()

string(REPLACE ";" " " words "${options}")
string(MAKE_C_IDENTIFIER "${NAME}" function)
if(positional)
  set(rest "    _filedir")
else()
  set(rest "    COMPREPLY=(\$(compgen -W '${words}' -- \"\$cur\"))")
endif()
file(WRITE "${OUTPUT}" "# bash completion for ${NAME}, made from its --help when it was built.
_${function}()
{
    local cur prev words cword
    _init_completion || return

    case \$prev in
${arms}    esac

    if [[ \$cur == -* ]]; then
        COMPREPLY=(\$(compgen -W '${words}' -- \"\$cur\"))
        return
    fi
${rest}
} &&
    complete -F _${function} ${NAME}

# ex: filetype=sh
")
