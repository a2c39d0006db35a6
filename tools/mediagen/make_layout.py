#!/usr/bin/env python3
"""Writes media/GUI/GUILayout.mpf, the layout of every screen of the front end.

The main window is 800 x 600. Every screen gets the common Quit button of
GUIDefaults at the bottom right (690, 556), so that place stays free; the
other bottom buttons sit on the same row. Tab pages are laid out relative to
their page, about 490 x 450 pixels inside a tab book of 500 x 490.
Captions are string-table keys ('str...), resolved when the file is read.

  tools/mediagen/make_layout.py [media folder]     (default: media)
"""
import os
import sys

BUTTON = '"GUI/Art/Button.png"'
BIG = '"GUI/Art/BigButton.png"'
WIDE = '"GUI/Art/button2.png"'
SMALL = '"GUI/Art/SmallButton.png"'
YELLOW = "( R 255 G 255 B 20 )"
WHITE = "( R 255 G 255 B 255 )"


def loc(x, y, w, h):
    return f"parmLocation ( {x} {y} {w} {h} )"


def check(key):
    """A check box's caption, in the labels' colour and size."""
    return (f"parmLabel '{key}", "parmFontSize 12")


class Section:
    def __init__(self, name, background=None):
        self.name = name
        self.background = background
        self.labels = []
        self.images = []
        self.entries = []

    def entry(self, name, *parts):
        self.entries.append(f"{name} ( {' '.join(parts)} )")

    def label(self, name, x, y, w, h, key, size=12, extra=""):
        self.labels.append(name)
        self.entry(name, loc(x, y, w, h), f"parmLabel '{key}", f"parmFontSize {size}", extra)

    def image(self, name, path, x, y, w, h):
        self.images.append(name)
        self.entry(name, f'parmImage "{path}"', loc(x, y, w, h))

    def button(self, name, x, y, key, w=100, h=36, art=BUTTON, extra=""):
        self.entry(name, loc(x, y, w, h), f"parmImage {art}", f"parmLabel '{key}", extra)

    def text(self):
        out = [f"( {self.name} ("]
        if self.background:
            out.append(f'  parmBackground "{self.background}"')
        if self.labels:
            out.append("  parmLabelList ( " + " ".join("'" + n for n in self.labels) + " )")
        if self.images:
            out.append("  parmImageList ( " + " ".join("'" + n for n in self.images) + " )")
        for e in self.entries:
            out.append("  " + " ".join(e.split()))
        out.append(") )")
        return "\n".join(out)


def title(s, key):
    s.label("lblTitle", 20, 12, 500, 30, key, 16)


def tabbook(s, name, x=20, y=50, w=500, h=490):
    s.entry(name, loc(x, y, w, h), "parmBrightness -140 parmContrast -50",
            f"parmColor {YELLOW} parmFontSize 12",
            'parmTabChangeSoundPath "GUI/Sounds/tab.wav" parmTabChangeSoundVolume 0.6')


def spin_row(s, lbl, key, spin, y, x=10, lw=200, sw=80):
    s.label(lbl, x, y, lw, 24, key)
    s.entry(spin, loc(x + lw + 10, y, sw, 26))


def sections():
    out = []

    d = Section("GUIDefaults")
    d.entry("LabelColor", f"parmColor {YELLOW}")
    d.entry("BackgroundColor", "parmBackgroundColor ( R 253 G 255 B 215 )")
    d.entry("LabelHighlightColor", f"parmColor {WHITE}")
    d.entry("ButtonTextColor", f"parmColor {YELLOW}")
    d.entry("ButtonRolloverColor", f"parmColor {WHITE}")
    d.entry("ButtonSound", 'parmRolloverSoundPath "GUI/Sounds/rollover.wav" parmRolloverSoundVolume 0.4',
            'parmClickedSoundPath "GUI/Sounds/click.wav" parmClickedSoundVolume 0.8')
    d.entry("TabChangeSound", 'parmTabChangeSoundPath "GUI/Sounds/tab.wav" parmTabChangeSoundVolume 0.6')
    d.button("btnQuit", 690, 556, "strQuitButton", extra="parmFontSize 14")
    out.append(d)

    # Main menu: logo, five big buttons down the middle, Quit in its common place.
    m = Section("GUIMainScreen", "GUI/Art/bg_main.png")
    m.image("imgLogo", "GUI/Art/logo.png", 200, 40, 400, 120)
    for i, (name, key) in enumerate([("btnFreeFly", "strMenuFreeFly"), ("btnTraining", "strMenuTraining"),
                                     ("btnWorkshop", "strMenuWorkshop"), ("btnOptions", "strMenuOptions"),
                                     ("btnCredits", "strMenuCredits")]):
        m.button(name, 300, 220 + 54 * i, key, 200, 44, BIG)
    m.button("btnQuit", 690, 556, "strQuitButton")
    # lblVersion is made by the main menu itself, so it is not in the label list.
    m.entry("lblVersion", loc(10, 576, 300, 20), "parmLabel 'strVersion parmFontSize 10")
    out.append(m)

    c = Section("GUICreditScreen", "GUI/Art/bg_credits.png")
    c.entry("LabelColor", f"parmColor {WHITE}")
    c.button("btnCancel", 20, 556, "strBtnBack")
    c.button("btnNext", 580, 556, "strBtnNext")
    out.append(c)

    # Free flight: the tab book on the left, the four choices shown on the right.
    f = Section("GUIFreeFlyScreen", "GUI/Art/bg_freefly.png")
    title(f, "strFreeFlyTitle")
    tabbook(f, "tabbookFreeFly")
    f.entry("imgPlanePreview", loc(532, 50, 256, 128))
    f.entry("lblPlaneName", loc(532, 180, 256, 20), "parmFontSize 12")
    f.entry("imgFieldPreview", loc(532, 210, 128, 96))
    f.entry("lblFieldName", loc(532, 308, 128, 20), "parmFontSize 10")
    f.entry("imgWeatherPreview", loc(662, 210, 128, 96))
    f.entry("lblWeatherName", loc(662, 308, 128, 20), "parmFontSize 10")
    f.entry("imgEventPreview", loc(532, 340, 128, 96))
    f.entry("lblEventName", loc(532, 438, 256, 20), "parmFontSize 12")
    f.button("btnCancel", 20, 556, "strBtnCancel")
    f.button("btnWorkshop", 130, 556, "strBtnWorkshop")
    f.button("btnOptions", 240, 556, "strBtnOptions")
    f.button("btnFly", 580, 556, "strBtnFly", extra="parmFontSize 14")
    out.append(f)

    p = Section("GUIFreeFlyPlaneScreen")
    p.entry("comboPlanes", loc(10, 10, 470, 30), "parmNumVisible 6")
    p.entry("textDescription", loc(10, 50, 470, 200))
    p.entry("chklstOptions", loc(10, 260, 470, 150))
    out.append(p)

    p = Section("GUIFreeFlyFieldScreen")
    p.entry("comboFields", loc(10, 10, 470, 30), "parmNumVisible 6")
    p.entry("textDescription", loc(10, 50, 470, 250))
    out.append(p)

    w = Section("GUIFreeFlyWeatherScreen")
    w.entry("comboWeather", loc(10, 10, 470, 30), "parmNumVisible 6")
    w.entry("textDescription", loc(10, 45, 470, 70))
    w.label("lblRandomHead", 250, 125, 80, 20, "strLblRandom", 10)
    w.label("lblMinHead", 335, 125, 70, 20, "strLblMin", 10)
    w.label("lblMaxHead", 410, 125, 70, 20, "strLblMax", 10)
    rows = [("lblWindSpeed", "strLblWindSpeed", "WindSpeed", "RandomWindSpeed"),
            ("lblGustSpeed", "strLblGustSpeed", "GustSpeed", "RandomGusts"),
            ("lblWindDirection", "strLblWindDirection", "WindDirection", "RandomWindDirection")]
    for i, (lbl, key, spin, chk) in enumerate(rows):
        y = 150 + 35 * i
        w.label(lbl, 10, y, 155, 24, key, 10)
        w.entry("spin" + spin, loc(170, y, 70, 26))
        w.entry("chk" + chk, loc(250, y, 80, 24))
        rnd = {"WindSpeed": "RandomWindSpeed", "GustSpeed": "RandomGustSpeed",
               "WindDirection": "RandomWindDirection"}[spin]
        w.entry("spinMin" + rnd, loc(335, y, 70, 26))
        w.entry("spinMax" + rnd, loc(410, y, 70, 26))
    w.label("lblThermals", 10, 265, 155, 24, "strLblThermals", 10)
    w.entry("sliderThermal", loc(170, 262, 310, 30), "parmIncrement 1")
    w.entry("chklstOptions", loc(10, 305, 470, 100))
    out.append(w)

    e = Section("GUIFreeFlyEventScreen")
    e.entry("comboEvents", loc(10, 10, 470, 30), "parmNumVisible 7")
    e.entry("textDescription", loc(10, 45, 470, 120))
    e.entry("frameEventOptions", loc(10, 175, 470, 260))
    out.append(e)

    # Option panels of the events, inside frameEventOptions.
    p = Section("GUIEventFreeForAll")
    p.entry("chkStartInAir", loc(10, 10, 300, 24), *check("strChkStartInAir"))
    p.entry("chkEngineOn", loc(10, 40, 300, 24), *check("strChkEngineOn"))
    out.append(p)
    p = Section("GUIEventGlide")
    spin_row(p, "lblClimbTimer", "strLblClimbTimer", "spinClimbTimer", 10)
    p.entry("chkUserControlsEngine", loc(10, 45, 300, 24), *check("strChkUserControlsEngine"))
    p.entry("chkMustLandOnRunway", loc(10, 75, 300, 24), *check("strChkMustLandOnRunway"))
    out.append(p)
    p = Section("GUIEventTouchAndGo")
    spin_row(p, "lblTimer", "strLblTimer", "spinTimer", 10)
    spin_row(p, "lblLength", "strLblLength", "spinLength", 45)
    spin_row(p, "lblAngle", "strLblAngle", "spinAngle", 80)
    out.append(p)
    p = Section("GUIEventPylonRace")
    spin_row(p, "lblNumPylons", "strLblNumPylons", "spinNumPylons", 10)
    spin_row(p, "lblLaps", "strLblLaps", "spinLaps", 45)
    p.entry("chkTurnHint", loc(10, 80, 300, 24), *check("strChkTurnHint"))
    out.append(p)
    p = Section("GUIEventBalloonPop")
    spin_row(p, "lblBalloonNumber", "strLblBalloonNumber", "spinBalloonNumber", 10)
    spin_row(p, "lblBalloonTime", "strLblBalloonTime", "spinBalloonTime", 45)
    out.append(p)
    p = Section("GUIEventTargetDrop")
    spin_row(p, "lblTargetDropNumber", "strLblTargetDropNumber", "spinTargetDropNumber", 10)
    spin_row(p, "lblTargetDropTime", "strLblTargetDropTime", "spinTargetDropTime", 45)
    p.label("lblTargetDropSize", 10, 80, 200, 24, "strLblTargetDropSize")
    p.entry("comboTargetDropSize", loc(220, 80, 200, 30), "parmNumVisible 4")
    out.append(p)
    p = Section("GUIEventLimbo")
    spin_row(p, "lblLimboTime", "strLblLimboTime", "spinLimboTime", 10)
    spin_row(p, "lblLimboTop", "strLblLimboTop", "spinLimboTop", 45)
    spin_row(p, "lblLimboBottom", "strLblLimboBottom", "spinLimboBottom", 80)
    spin_row(p, "lblLimboWidth", "strLblLimboWidth", "spinLimboWidth", 115)
    out.append(p)

    p = Section("GUIFreeFlyOptionsScreen")
    p.entry("chklstOptions", loc(10, 10, 470, 300))
    spin_row(p, "lblAIPlanes", "strLblAIPlanes", "spinAIPlanes", 325)
    out.append(p)

    # Options.
    o = Section("GUIOptionScreen", "GUI/Art/bg_options.png")
    title(o, "strOptionsTitle")
    tabbook(o, "tabbookOptions", 20, 50, 760, 490)
    o.button("btnCancel", 20, 556, "strBtnCancel")
    o.button("btnSave", 580, 556, "strBtnSave")
    out.append(o)

    p = Section("GUIOptionControlsScreen")
    p.entry("chkDX", loc(10, 10, 400, 24), *check("strChkDX"))
    p.label("lblController", 10, 45, 100, 24, "strLblController")
    p.entry("comboController", loc(115, 42, 250, 30), "parmNumVisible 5")
    p.button("btnControllers", 380, 39, "strBtnControllers", extra="parmFontSize 12")
    p.button("btnCalibrate", 490, 39, "strBtnCalibrate", extra="parmFontSize 12")
    for i in range(1, 9):
        y = 85 + 42 * (i - 1)
        p.label(f"lblChannel{i}", 10, y + 3, 95, 24, "strChannel")
        p.entry(f"comboChannel{i}", loc(115, y, 160, 30), "parmNumVisible 10")
        p.entry(f"chkReverse{i}", loc(285, y + 3, 100, 24), *check("strChkReverse"))
        p.entry(f"sliderChannel{i}", loc(395, y, 340, 30))
    out.append(p)

    p = Section("GUIOptionDisplayScreen")
    p.entry("checklistOptions", loc(10, 10, 350, 200))
    p.label("lblTextureDetail", 380, 10, 350, 24, "strLblTextureDetail")
    p.entry("sliderTextureDetail", loc(380, 36, 350, 30), "parmIncrement 1")
    p.label("lblRenderer", 380, 80, 350, 24, "strLblRenderer")
    p.entry("comboRenderer", loc(380, 106, 350, 30), "parmNumVisible 5")
    p.label("lblResolution", 380, 150, 350, 24, "strLblResolution")
    p.entry("comboResolution", loc(380, 176, 350, 30), "parmNumVisible 8")
    out.append(p)

    p = Section("GUIOptionSoundScreen")
    p.entry("checklistOptions", loc(10, 10, 350, 200))
    p.label("lblFXVolume", 380, 10, 350, 24, "strLblFXVolume")
    p.entry("sliderFXVolume", loc(380, 36, 350, 30))
    p.label("lblMusicVolume", 380, 80, 350, 24, "strLblMusicVolume")
    p.entry("sliderMusicVolume", loc(380, 106, 350, 30))
    p.label("lblGUIFXVolume", 380, 150, 350, 24, "strLblGUIFXVolume")
    p.entry("sliderGUIFXVolume", loc(380, 176, 350, 30))
    p.entry("SliderSounds", 'parmSFXMovementSoundPath "GUI/Sounds/slide_sfx.wav"',
            'parmMusicMovementSoundPath "GUI/Sounds/slide_music.wav"',
            'parmGUISFXMovementSoundPath "GUI/Sounds/slide_gui.wav"')
    out.append(p)

    p = Section("GUIOptionGeneralScreen")
    p.entry("checklistOptions", loc(10, 10, 500, 300))
    out.append(p)

    # The calibration box, on the 400 x 240 message-box art.
    b = Section("GUICalibrateBox")
    # Dark captions on the pale box art.
    ink = "parmColor ( R 30 G 40 B 80 )"
    b.entry("lblScreenName", loc(20, 15, 360, 24), "parmLabel 'strCalibrateTitle parmFontSize 12", ink)
    b.entry("lblChannelInfo", loc(20, 42, 360, 24), "parmFontSize 12", ink)
    b.entry("lblsliderRaw", loc(20, 78, 85, 24), "parmLabel 'strLblRaw parmFontSize 12", ink)
    b.entry("sliderRaw", loc(110, 75, 270, 30))
    b.entry("lblsliderCalibrated", loc(20, 118, 85, 24), "parmLabel 'strLblCalibrated parmFontSize 12", ink)
    b.entry("sliderCalibrated", loc(110, 115, 270, 30))
    for i, (name, key) in enumerate([("btnPrev", "strBtnPrev"), ("btnNext", "strBtnNext"),
                                     ("btnOK", "strBtnOK"), ("btnCancel", "strBtnCancel")]):
        b.button(name, 15 + 95 * i, 190, key, 90, 32, SMALL, "parmFontSize 12")
    out.append(b)

    # Training.
    t = Section("GUITrainingScreen", "GUI/Art/bg_training.png")
    title(t, "strTrainingTitle")
    tabbook(t, "tabbookTraining")
    t.entry("imgPlanePreview", loc(532, 50, 256, 128))
    t.entry("lblPlaneName", loc(532, 180, 256, 20), "parmFontSize 12")
    t.entry("imgTypePreview", loc(532, 210, 128, 96))
    t.entry("lblTypeName", loc(532, 308, 256, 20), "parmFontSize 12")
    t.button("btnBack", 20, 556, "strBtnBack")
    t.button("btnOptions", 130, 556, "strBtnOptions")
    t.button("btnFly", 580, 556, "strBtnFly", extra="parmFontSize 14")
    out.append(t)

    p = Section("GUITrainingTypeScreen")
    p.entry("comboType", loc(10, 10, 300, 30), "parmNumVisible 7")
    p.entry("textDescription", loc(10, 45, 470, 150))
    p.entry("frameTypeOptions", loc(10, 205, 470, 230))
    out.append(p)
    p = Section("GUITrainingAdvancedFlights")
    p.label("lblThrow", 10, 10, 150, 24, "strLblThrow")
    p.entry("sliderThrow", loc(165, 8, 200, 30))
    p.entry("spinThrow", loc(375, 8, 70, 26))
    p.label("lblStart", 10, 50, 150, 24, "strLblStart")
    p.entry("comboStart", loc(165, 48, 260, 30), "parmNumVisible 5")
    p.entry("chkRandom", loc(10, 90, 250, 24))
    out.append(p)
    p = Section("GUITrainingFlying")
    p.entry("chkToward", loc(10, 10, 300, 24))
    out.append(p)
    out.append(Section("GUITrainingLanding"))
    p = Section("GUITrainingPlaneScreen")
    p.entry("comboPlane", loc(10, 10, 300, 30), "parmNumVisible 6")
    p.entry("textDescription", loc(10, 50, 470, 250))
    p.entry("chkPreflight", loc(10, 310, 300, 24))
    out.append(p)

    # Workshop.
    k = Section("GUIWorkShopScreen", "GUI/Art/bg_workshop.png")
    title(k, "strWorkshopTitle")
    k.entry("comboName", loc(20, 60, 300, 30), "parmNumVisible 6")
    k.entry("textDescription", loc(20, 100, 300, 220))
    k.entry("imgPlanePreview", loc(340, 60, 256, 128))
    k.label("lblStats", 340, 196, 300, 24, "strLblStats")
    k.entry("textStats", loc(340, 222, 440, 180))
    k.button("btnEdit", 20, 420, "strBtnEdit", 120)
    k.button("btnEditEngine", 150, 420, "strBtnEditEngine", 120)
    k.button("btnRename", 280, 420, "strBtnRename")
    k.button("btnCopy", 390, 420, "strBtnCopy")
    k.button("btnDelete", 500, 420, "strBtnDelete")
    k.button("btnBack", 20, 556, "strBtnBack")
    k.button("btnOK", 580, 556, "strBtnOK")
    out.append(k)

    k = Section("GUIWorkShopPlaneScreen", "GUI/Art/bg_workshop.png")
    title(k, "strWorkshopTitle")
    tabbook(k, "tabbookWorkshopPlane")
    k.entry("imgPlanePreview", loc(532, 50, 256, 128))
    k.entry("lblPlaneName", loc(532, 180, 256, 20), "parmFontSize 12")
    k.button("btnBack", 20, 556, "strBtnBack")
    k.button("btnOK", 580, 556, "strBtnOK")
    out.append(k)

    p = Section("GUIWorkShopPlaneGenScreen")
    p.entry("textDescription", loc(10, 10, 470, 100))
    spin_row(p, "lblWeight", "strLblWeight", "spinnerWeight", 120, lw=140)
    spin_row(p, "lblFuel", "strLblFuel", "spinnerFuel", 155, lw=140)
    p.label("lblTexture", 10, 190, 140, 24, "strLblTexture")
    p.entry("comboTexture", loc(160, 188, 160, 30), "parmNumVisible 5")
    p.entry("imgTexturePreview", loc(340, 120, 128, 64))
    spin_row(p, "lblCGRight", "strLblCGRight", "spinnerCGRight", 230, lw=140)
    spin_row(p, "lblCGUp", "strLblCGUp", "spinnerCGUp", 265, lw=140)
    spin_row(p, "lblCGForward", "strLblCGForward", "spinnerCGForward", 300, lw=140)
    p.entry("chkRetracts", loc(10, 340, 250, 24))
    out.append(p)

    p = Section("GUIWorkShopPlanePowerScreen")
    p.label("lblPlaneEngine", 10, 10, 140, 24, "strLblPlaneEngine")
    p.entry("comboPlaneEngine", loc(160, 8, 160, 30), "parmNumVisible 4")
    p.label("lblEngineList", 10, 50, 140, 24, "strLblEngineList")
    p.entry("comboEngineList", loc(160, 48, 200, 30), "parmNumVisible 6")
    p.button("btnEditEngine", 160, 205, "strBtnEditEngine", 140, 36, art=WIDE)
    p.label("lblProps", 10, 90, 140, 24, "strLblProps")
    p.entry("comboProps", loc(160, 88, 200, 30), "parmNumVisible 6")
    spin_row(p, "lblRightThrust", "strLblRightThrust", "spinnerRightThrust", 130, lw=140)
    spin_row(p, "lblDownThrust", "strLblDownThrust", "spinnerDownThrust", 165, lw=140)
    out.append(p)

    p = Section("GUIWorkShopPlaneWingsScreen")
    p.label("lblWing", 10, 10, 140, 24, "strLblWing")
    p.entry("comboWing", loc(160, 8, 200, 30), "parmNumVisible 4")
    p.label("lblAirfoil", 10, 50, 140, 24, "strLblAirfoil")
    p.entry("comboAirfoil", loc(160, 48, 200, 30), "parmNumVisible 6")
    p.entry("imgAirfoilPreview", loc(160, 88, 256, 64))
    spin_row(p, "lblIncidence", "strLblIncidence", "spinnerIncidence", 165, lw=140)
    spin_row(p, "lblCtrlRangeUp", "strLblCtrlRangeUp", "spinnerCtrlRangeUp", 200, lw=140)
    spin_row(p, "lblCtrlRangeDown", "strLblCtrlRangeDown", "spinnerCtrlRangeDown", 235, lw=140)
    spin_row(p, "lblCtrlSpeed", "strLblCtrlSpeed", "spinnerCtrlSpeed", 270, lw=140)
    spin_row(p, "lblPropWash", "strLblPropWash", "spinnerPropWash", 305, lw=140)
    out.append(p)

    g = Section("GUIWorkShopEnginesScreen", "GUI/Art/bg_workshop.png")
    title(g, "strEngineEditorTitle")
    g.entry("comboName", loc(20, 60, 300, 30), "parmNumVisible 6")
    g.entry("textDescription", loc(20, 100, 300, 200))
    g.entry("imgEnginePreview", loc(340, 60, 128, 96))
    rows = [("lblEngineType", "strLblEngineType", "comboType"), ("lblWeight", "strLblWeight", "spinnerWeight"),
            ("lblGearRatio", "strLblGearRatio", "spinnerGearRatio"), ("lblSound", "strLblSound", "comboSound"),
            ("lblDirection", "strLblDirection", "comboDirection"), ("lblMaxRPM", "strLblMaxRPM", "spinnerMaxRPM"),
            ("lblMaxHP", "strLblMaxHP", "spinnerMaxHP")]
    for i, (lbl, key, ctl) in enumerate(rows):
        y = 170 + 34 * i
        g.label(lbl, 340, y, 180, 24, key, 10)
        if ctl.startswith("combo"):
            g.entry(ctl, loc(525, y - 2, 180, 30), "parmNumVisible 4")
        else:
            g.entry(ctl, loc(525, y - 2, 90, 26))
    g.label("lblSFCName", 340, 170 + 34 * 7, 180, 24, "strLblSFC", 10)
    g.entry("spinnerSFC", loc(525, 168 + 34 * 7, 90, 26))
    g.entry("lblSFC", loc(625, 170 + 34 * 7, 150, 24), "parmFontSize 10")
    g.button("btnRename", 20, 420, "strBtnRename")
    g.button("btnCopy", 130, 420, "strBtnCopy")
    g.button("btnDelete", 240, 420, "strBtnDelete")
    g.button("btnBack", 20, 556, "strBtnBack")
    g.button("btnOK", 580, 556, "strBtnOK")
    out.append(g)

    # Generic screens: a background, labels and the two buttons that name
    # the screens they lead to.
    n = Section("GUIWorkShopPropsScreen", "GUI/Art/bg_workshop.png")
    title(n, "strLblProps")
    n.button("btnBack", 20, 556, "strBtnBack", extra="parmScreen 'GUIWorkShopScreen")
    out.append(n)
    n = Section("GUINetworkScreen", "GUI/Art/bg_dialog.png")
    title(n, "strProductTitle")
    n.button("btnBack", 20, 556, "strBtnBack", extra="parmScreen 'GUIMainScreen")
    out.append(n)
    return out


def main():
    media = sys.argv[1] if len(sys.argv) > 1 else "media"
    text = ["Morvane Property File",
            "// The layout of every screen of the front end: one block per screen or panel.",
            "// Made by tools/mediagen/make_layout.py."]
    for s in sections():
        text.append(s.text())
    path = os.path.join(media, "GUI", "GUILayout.mpf")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(text) + "\n")


if __name__ == "__main__":
    main()
