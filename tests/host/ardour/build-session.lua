-- Builds an Ardour session headless, with Ardour's own Lua API (run by ardour7-lua):
--   ardour7-lua build-session.lua DIR NAME FORMAT PLUGIN SECONDS [SNAPSHOT ...]
-- A stereo track records SECONDS of the dummy backend's pink noise (so the track plays an ordinary
-- audio region, as in any project), the plug-in called PLUGIN in FORMAT ("VST3" or "LV2") is
-- inserted at the top of the track, and the session is saved. Each SNAPSHOT,
-- "name|program|parameter=value|...", is then saved as a snapshot of its own: from the plug-in's
-- defaults, the host's preset of that label chosen (a VST3's program, an LV2's preset; empty: none)
-- and parameters, named as the plug-in names them, set through the session's controls to the value
-- given (normalised for a VST3, in the parameter's own units for an LV2: strip-controls.lua).
-- The recorded files stay in DIR/interchange/NAME/audiofiles.
local dir, name, format, plugin_name, seconds = arg[1], arg[2], arg[3], arg[4], tonumber(arg[5])
assert(dir and name and format and plugin_name and seconds,
	"usage: build-session.lua DIR NAME FORMAT PLUGIN SECONDS [SNAPSHOT ...]")
local strip_controls = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "strip-controls.lua")

local function fail(message)
	print("build-session: " .. message)
	close_session()
	quit()
	error(message)
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Pink Noise")
assert(AudioEngine:set_sample_rate(48000) == 0, "sample rate")
assert(AudioEngine:start(false) == 0, "engine start")
assert(create_session(dir, name, 48000), "could not create the session")

-- A region's own fades would shape its first and last samples; the comparison wants the file as it is.
Session:cfg():set_use_region_fades(false)
local tracks = Session:new_audio_track(2, 2, nil, 1, "Strip", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true)
local track = tracks:front()

track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(seconds)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record(false, false)
if track:playlist():region_list():size() ~= 1 then fail("recording made no region") end
Session:goto_start(false)

local processor = ARDOUR.LuaAPI.new_plugin(Session, plugin_name, ARDOUR.PluginType[format], "")
if processor:isnil() then fail("no " .. format .. " called '" .. plugin_name .. "'") end
track:add_processor_by_index(processor, 0, nil, true)
local insert = processor:to_insert()
local plugin = insert:plugin(0)
Session:save_state("", false, false, false, false, false)

local function split(text, separator)
	local parts = {}
	for part in string.gmatch(text, "([^" .. separator .. "]*)") do parts[#parts + 1] = part end
	return parts
end

local controls = strip_controls(processor, format)
local function control(label)
	for _, c in ipairs(controls) do
		if c.label == label then return c end
	end
	return nil
end

for i = 6, #arg do
	local fields = split(arg[i], "|")
	local snapshot, program = fields[1], fields[2]
	-- Each snapshot starts from the plug-in's defaults, not from what the one before left.
	ARDOUR.LuaAPI.reset_processor_to_default(processor)
	for _, c in ipairs(controls) do
		if c.default ~= nil then c.set(c.default) end
	end
	sleep(1)
	if program ~= "" then
		local record = plugin:preset_by_label(program)
		if record == nil then fail("no program '" .. program .. "'") end
		if not plugin:load_preset(record) then fail("program '" .. program .. "' did not load") end
		-- Ardour hands a VST3 its program change through the next process call: let the engine
		-- run before setting parameters, or the program would land on top of them.
		sleep(1)
	end
	for f = 3, #fields do
		local label, value = string.match(fields[f], "^(.-)=(.*)$")
		local c = label and control(label)
		if c == nil then fail("no parameter '" .. tostring(label) .. "'") end
		if not c.set(tonumber(value)) then
			fail("could not set '" .. label .. "'")
		end
	end
	sleep(1)
	Session:save_state(snapshot, false, false, false, false, false)
	print("build-session: saved " .. snapshot)
end
close_session()
