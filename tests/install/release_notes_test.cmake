# The change log and the AppStream releases made from release notes: every release with its
# date and weekday (a leap day, a month's first, a day before March), items continued over
# lines, markup escaped; and the notes that are refused.
#   cmake -DSOURCE=PROJECT_SOURCE_DIR -DSCRATCH=FOLDER -P release_notes_test.cmake
include(${SOURCE}/cmake/ReleaseNotes.cmake)
set(VELMORA_MAINTAINER "Aoi <aoi@localhost>")
set(failures 0)

function(expect_equal what got want)
    if(NOT got STREQUAL want)
        message(SEND_ERROR "${what}:\n--- got\n${got}\n--- want\n${want}")
    endif()
endfunction()

file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/NEWS [==[
Header text, not a release (1.0.0).

2.1.0 (2028-02-29)

- Albums of <b> & "quoted" names
- A long item
  continued on a second line.

2.0.0 (2027-03-01)

- Second release.

1.0.0 (2026-12-15)

- First release.
]==])
set(PROJECT_VERSION 2.1.0)
velmora_release_notes(${SCRATCH}/NEWS)
expect_equal("release date" "${VELMORA_RELEASE_DATE}" "2028-02-29")
expect_equal("change log" "${VELMORA_CHANGELOG_TEXT}" [==[velmora (2.1.0) stable; urgency=medium

  * Albums of <b> & "quoted" names
  * A long item
    continued on a second line.

 -- Aoi <aoi@localhost>  Tue, 29 Feb 2028 00:00:00 +0000

velmora (2.0.0) stable; urgency=medium

  * Second release.

 -- Aoi <aoi@localhost>  Mon, 01 Mar 2027 00:00:00 +0000

velmora (1.0.0) stable; urgency=medium

  * First release.

 -- Aoi <aoi@localhost>  Tue, 15 Dec 2026 00:00:00 +0000
]==])
expect_equal("AppStream releases" "${VELMORA_METAINFO_RELEASES}" [==[    <release version="2.1.0" date="2028-02-29">
      <description>
        <ul>
          <li>Albums of &lt;b&gt; &amp; "quoted" names</li>
          <li>A long item continued on a second line.</li>
        </ul>
      </description>
    </release>
    <release version="2.0.0" date="2027-03-01">
      <description>
        <ul>
          <li>Second release.</li>
        </ul>
      </description>
    </release>
    <release version="1.0.0" date="2026-12-15">
      <description>
        <ul>
          <li>First release.</li>
        </ul>
      </description>
    </release>
]==])

# Refused, each with its reason: a newest release that is not the project's version, a release
# without changes, a line the change log could not hold, a line that is none of the three kinds.
foreach(case
        "version|1.0.0 (2026-12-15)\n\n- First.\n|the newest release is 1.0.0"
        "empty|2.1.0 (2028-02-29)\n|lists no change"
        "long|2.1.0 (2028-02-29)\n\n- 1234567890123456789012345678901234567890123456789012345678901234567890123456789\n|more than 76 characters"
        "stray|2.1.0 (2028-02-29)\n\nstray text\n- item\n|not a release, an item")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 text)
    list(GET case 2 reason)
    string(REPLACE "\\n" "\n" text "${text}")
    file(WRITE ${SCRATCH}/${name}.news "${text}")
    file(WRITE ${SCRATCH}/${name}.cmake
         "set(PROJECT_VERSION 2.1.0)\nset(VELMORA_MAINTAINER x)\n"
         "include(${SOURCE}/cmake/ReleaseNotes.cmake)\n"
         "velmora_release_notes(${SCRATCH}/${name}.news)\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -P ${SCRATCH}/${name}.cmake
                    RESULT_VARIABLE status ERROR_VARIABLE said)
    # CMake wraps its messages to the width of the path in them.
    string(REGEX REPLACE "[ \n]+" " " said "${said}")
    if(status EQUAL 0 OR NOT said MATCHES "${reason}")
        message(SEND_ERROR "${name}: status ${status}, said: ${said}")
    endif()
endforeach()
