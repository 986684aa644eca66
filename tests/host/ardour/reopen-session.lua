-- Reopens a saved session in a fresh Ardour process, as a user reopening a project does, and
-- reads the strip's parameters through Ardour's own controls (which is what makes Ardour push its
-- copy of the values back into the plug-in):
--   ardour7-lua reopen-session.lua DIR SNAPSHOT FORMAT SAVE
-- Prints "reopen-session: LABEL=VALUE" for every input control of the strip in FORMAT ("VST3" or
-- "LV2", with the values as strip-controls.lua reads them) on the track "Strip", then, with SAVE
-- "1", saves the snapshot again under its own name.
local dir, snapshot, format, save = arg[1], arg[2], arg[3], arg[4]
assert(dir and snapshot and format and save, "usage: reopen-session.lua DIR SNAPSHOT FORMAT SAVE")
local strip_controls = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "strip-controls.lua")

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Silence")
assert(AudioEngine:set_sample_rate(48000) == 0, "sample rate")
assert(AudioEngine:start(false) == 0, "engine start")
assert(load_session(dir, snapshot), "could not load the session")
-- Let the engine run, as it does while a user looks at the reopened project.
sleep(2)

local route = Session:route_by_name("Strip")
assert(not route:isnil(), "no track called Strip")
local processor = route:nth_plugin(0)
assert(not processor:isnil(), "no plug-in on the track")
for _, control in ipairs(strip_controls(processor, format)) do
	print(string.format("reopen-session: %s=%.6f", control.label, control.get()))
end
if save == "1" then
	sleep(1)
	Session:save_state(snapshot, false, false, false, false, false)
	print("reopen-session: saved " .. snapshot)
end
close_session()
