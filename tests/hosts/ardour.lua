-- Drives headless Ardour for the Ardour host test, on the Dummy backend.
-- Usage: ardour7-lua ardour.lua MODE FOLDER NAME FORMAT [LABEL VALUE]
--   MODE create  makes the session with one MIDI track whose instrument is KVARN (FORMAT lv2 or vst3),
--                or the instrument named LABEL, or no track for LABEL "none", or a MIDI track without
--                an instrument for LABEL "track" (the export bench's peers and controls)
--   MODE read    opens the session
--   MODE set     opens the session and sets the instrument's control LABEL to VALUE
-- Then it lets the engine run a moment, prints one line per control of the instrument
-- ("PARAM <tab> label <tab> value <tab> default") and saves the session.
local mode, folder, name, format, label, value = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]

-- One line of tab-separated fields (Ardour's print separates with spaces, which labels contain).
local function say (...)
	local fields = {}
	for i, v in ipairs ({ ... }) do fields[i] = tostring (v) end
	print (table.concat (fields, "\t"))
end

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")

local function instrument ()
	for r in Session:get_routes ():iter () do
		local t = r:to_track ()
		if not t:isnil () and not t:the_instrument ():isnil () then
			return t:the_instrument ():to_insert ()
		end
	end
end

if mode == "create" then
	assert (create_session (folder, name, 48000), "no session")
	local wanted = format == "lv2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	local info
	local wantedName = label or "KVARN"
	-- Ardour makes a MIDI track only with an instrument: the track without one gets Ardour's own,
	-- taken out again below.
	local lookFor = wantedName == "track" and "ACE Reasonable Synth" or wantedName
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.name == lookFor and p.type == wanted then
			say ("FOUND", p.name, p.unique_id, p.creator)
			info = p
		end
	end
	-- With none the session stays empty and with track the track has no plug-in: the bench exports
	-- what Ardour does alone.
	if wantedName ~= "none" then
		assert (info, lookFor .. " not found")
		local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		                                       true, info, nil, nil, 1, "kvarn", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
		if wantedName == "track" then
			for t in tracks:iter () do
				assert (t:remove_processor (t:the_instrument (), nil, true) == 0, "the instrument stayed")
			end
		end
	end
else
	assert (load_session (folder, name), "the session did not open")
end

local insert = instrument ()
if insert then
	say ("INSTRUMENT", insert:display_name ())
end

local function controls ()
	local list = {}
	if insert then
		for p in insert:to_automatable ():all_automatable_params ():iter () do
			list[#list + 1] = insert:to_automatable ():automation_control (p, false)
		end
	end
	return list
end

if mode == "set" then
	local done = false
	for _, c in ipairs (controls ()) do
		if c:desc ().label == label then
			c:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
			done = true
		end
	end
	assert (done, "no control " .. label)
end

-- The plug-in runs a few hundred blocks, so that whatever it reports has reached the host.
ARDOUR.LuaAPI.usleep (400000)
for _, c in ipairs (controls ()) do
	say ("PARAM", c:desc ().label, c:get_value (), c:desc ().normal)
end

Session:save_state ("", false, false, false, false, false)
say ("SAVED")
