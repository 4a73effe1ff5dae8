# The page's files made ready to serve (cmake -P, at build time), into the asset folder:
#   - each file copied under its own name;
#   - each but index.html also under a name carrying its content's hash (xterm.3f2a9c1d.js),
#     which the server lets browsers keep for a year unasked; a file that names another in
#     double quotes ("xterm.js" in start.js, url("DejaVuSansMono.ttf") in the CSS) names its
#     hashed copy in its own hashed copy, so its hash covers what it loads, and index.html, the
#     one entry that is always asked again, names only hashed copies;
#   - each served file compressed beside it as name.gz (gzip -9 -n) and name.br (brotli -q 11),
#     where the tool is there and the result smaller; the server picks one by the request's
#     Accept-Encoding and serves the plain file where none is.
# Files are only written when their content changes, so that their times, and the validators
# the server makes from them, stay the same from one build to the next.
#
# -DASSETS=folder -DFILES=a|b|c (the page's sources) -DGZIP=tool -DBROTLI=tool -DSTAMP=file
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" sources "${FILES}")
set(entry index.html)
set(HASH_LENGTH 8)
# The files whose text is read for the names of others.
set(referring_extensions .html .js .css .svg)

# name -> source, and the text of each file that may name others.
set(names)
foreach(source ${sources})
  get_filename_component(name ${source} NAME)
  list(APPEND names ${name})
  set(source_of_${name} ${source})
endforeach()

function(write_if_different path content)
  if(EXISTS ${path})
    file(READ ${path} existing)
    if(existing STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path}.part "${content}")
  file(RENAME ${path}.part ${path})
endfunction()

# `name`'s hashed form for a given content hash: the hash before the last extension.
function(hashed_name name hash result)
  string(FIND ${name} "." dot REVERSE)
  string(SUBSTRING ${name} 0 ${dot} stem)
  string(SUBSTRING ${name} ${dot} -1 extension)
  string(SUBSTRING ${hash} 0 ${HASH_LENGTH} short)
  set(${result} ${stem}.${short}${extension} PARENT_SCOPE)
endfunction()

function(refers name result)
  get_filename_component(extension ${name} LAST_EXT)
  if(extension IN_LIST referring_extensions)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The names a text file names in double quotes, of the page's own files.
function(named_in text result)
  set(found)
  foreach(other ${names})
    string(FIND "${text}" "\"${other}\"" at)
    if(NOT at EQUAL -1)
      list(APPEND found ${other})
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# The plain copies, and each file's text with the names it refers to.
foreach(name ${names})
  file(COPY_FILE ${source_of_${name}} ${ASSETS}/${name} ONLY_IF_DIFFERENT)
  refers(${name} is_text)
  set(refers_to_${name})
  if(is_text)
    file(READ ${source_of_${name}} text_of_${name})
    named_in("${text_of_${name}}" refers_to_${name})
    list(REMOVE_ITEM refers_to_${name} ${name})
  endif()
endforeach()

# Hashed copies, each file once every file it names has its hashed name, the entry last.
set(waiting ${names})
list(REMOVE_ITEM waiting ${entry})
set(kept)
while(waiting)
  set(progress FALSE)
  foreach(name ${waiting})
    set(ready TRUE)
    foreach(other ${refers_to_${name}})
      if(NOT DEFINED hashed_${other})
        set(ready FALSE)
      endif()
    endforeach()
    if(NOT ready)
      continue()
    endif()
    if(DEFINED text_of_${name})
      set(content "${text_of_${name}}")
      foreach(other ${refers_to_${name}})
        string(REPLACE "\"${other}\"" "\"${hashed_${other}}\"" content "${content}")
      endforeach()
      string(SHA256 hash "${content}")
      hashed_name(${name} ${hash} hashed)
      write_if_different(${ASSETS}/${hashed} "${content}")
    else()
      file(SHA256 ${source_of_${name}} hash)
      hashed_name(${name} ${hash} hashed)
      file(COPY_FILE ${source_of_${name}} ${ASSETS}/${hashed} ONLY_IF_DIFFERENT)
    endif()
    set(hashed_${name} ${hashed})
    list(APPEND kept ${hashed})
    list(REMOVE_ITEM waiting ${name})
    set(progress TRUE)
  endforeach()
  if(NOT progress)
    message(FATAL_ERROR "The page's files name each other in a circle: ${waiting}")
  endif()
endwhile()
set(content "${text_of_${entry}}")
foreach(other ${refers_to_${entry}})
  string(REPLACE "\"${other}\"" "\"${hashed_${other}}\"" content "${content}")
endforeach()
write_if_different(${ASSETS}/${entry} "${content}")

# Hashed copies of earlier builds go, with their compressed forms.
file(GLOB present RELATIVE ${ASSETS} ${ASSETS}/*)
foreach(name ${present})
  string(REGEX REPLACE "\\.(gz|br)$" "" base ${name})
  if(base MATCHES "\\.[0-9a-f]{${HASH_LENGTH}}\\.[^.]+$" AND NOT base IN_LIST kept)
    file(REMOVE ${ASSETS}/${name})
  endif()
endforeach()

# Each served file compressed beside it, where that makes it smaller.
function(compress path suffix)
  if(EXISTS ${path}${suffix} AND ${path}${suffix} IS_NEWER_THAN ${path})
    return()
  endif()
  execute_process(COMMAND ${ARGN} OUTPUT_FILE ${path}${suffix}.part RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ARGV2} could not compress ${path}")
  endif()
  file(SIZE ${path} plain_size)
  file(SIZE ${path}${suffix}.part packed_size)
  if(packed_size LESS plain_size)
    file(RENAME ${path}${suffix}.part ${path}${suffix})
  else()
    file(REMOVE ${path}${suffix}.part ${path}${suffix})
  endif()
endfunction()
foreach(name ${names} ${kept})
  if(GZIP)
    compress(${ASSETS}/${name} .gz ${GZIP} -9 -n -c ${ASSETS}/${name})
  endif()
  if(BROTLI)
    compress(${ASSETS}/${name} .br ${BROTLI} -q 11 -c ${ASSETS}/${name})
  endif()
endforeach()

file(TOUCH ${STAMP})
