# Runs lv2info on the plug-in's URI with only the build folder's LV2 directory on the search path.
# Fails on a non-zero exit, on any error or warning from the LV2 libraries, when the plug-in is
# found elsewhere than in the build folder, when its name, its 96 control inputs in index order,
# its two audio outputs or its notify output (the last port) are missing, or when an author field
# is missing or points at a file (an empty URI in the bundle resolves so).
# Usage: cmake -DLV2INFO=... -DLV2_BUNDLE=.../KVARN.lv2 -DURI=... -P lv2info.cmake
get_filename_component(folder "${LV2_BUNDLE}" DIRECTORY)
set(ENV{LV2_PATH} "${folder}")
execute_process(COMMAND ${LV2INFO} ${URI}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2info exited with ${result}")
endif()
if(err MATCHES "." OR out MATCHES "[Ee]rror|[Ww]arning")
    message(FATAL_ERROR "lv2info complained")
endif()
foreach(expected
        "Name:[ \t]+KVARN\n"
        "Author:[ \t]+Tolvbit Audio\n"
        "Author Homepage:[ \t]+https://tolvbit.audio\n"
        "Bundle:[ \t]+file://${LV2_BUNDLE}/?\n"
        "Symbol:[ \t]+audio_out_1\n"
        "Symbol:[ \t]+audio_out_2\n"
        "Extension Data:[ \t]+http://lv2plug.in/ns/ext/state#interface")
    if(NOT out MATCHES "${expected}")
        message(FATAL_ERROR "lv2info output lacks '${expected}'")
    endif()
endforeach()
# Ports 0..95 are the parameters' control inputs r0..r95, in index order.
foreach(i RANGE 95)
    if(NOT out MATCHES "Port ${i}:\n[ \t]+Type:[ \t]+http://lv2plug.in/ns/lv2core#ControlPort\n[ \t]+http://lv2plug.in/ns/lv2core#InputPort\n[ \t]+Symbol:[ \t]+r${i}\n")
        message(FATAL_ERROR "lv2info does not list port ${i} as the control input r${i}")
    endif()
endforeach()
string(REGEX MATCHALL "lv2core#ControlPort" controlPorts "${out}")
list(LENGTH controlPorts numControlPorts)
if(NOT numControlPorts EQUAL 96)
    message(FATAL_ERROR "expected 96 control ports, lv2info lists ${numControlPorts}")
endif()
string(REGEX MATCHALL "lv2core#AudioPort" audioPorts "${out}")
list(LENGTH audioPorts numAudioPorts)
if(NOT numAudioPorts EQUAL 2)
    message(FATAL_ERROR "expected two audio ports, lv2info lists ${numAudioPorts}")
endif()
# The last port, 99: the atom output that tells the host of changes to the saved state.
string(REGEX MATCH "Port 99:\n([ \t]+[^\n]*\n)+" notifyPort "${out}")
if(NOT notifyPort MATCHES "Symbol:[ \t]+notify\n" OR NOT notifyPort MATCHES "atom#AtomPort"
        OR NOT notifyPort MATCHES "lv2core#OutputPort" OR out MATCHES "Port 100:")
    message(FATAL_ERROR "lv2info does not list port 99, the last, as the atom output notify")
endif()
if(out MATCHES "Author[^\n]*file:")
    message(FATAL_ERROR "an author field points at a file")
endif()
